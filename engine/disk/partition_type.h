// partition_type.h --- partition-type bytes, file-system kinds and the rules between them
#pragma once

#include <cstdint>

namespace volcore {

// Type a partition without a file system gets; also what a hidden slot shows
// and the "not probed yet" value of a disk's overlay type.
constexpr uint8_t kNoFsPartitionType = 0xBB;

// Kind rules (file-system kinds 0 ... 8; kinds 8 and above take part in none).
bool fsKindsCompatible(uint8_t a, uint8_t b);
bool fsKindIsResizable(uint8_t kind);
bool fsKindHasLabel(uint8_t kind);
bool fsKindIsWindows(uint8_t kind);
bool fsKindIsExt(uint8_t kind);
bool fsKindIsFat(uint8_t kind);
bool fsKindHasUnicodeLabel(uint8_t kind);
// Bytes of the stored volume label: 16 ext2/3, 64 NTFS, 11 FAT, 0 otherwise.
uint32_t fsKindLabelLength(uint8_t kind);

// Partition type for a new partition of `kind`; `flags` bit 0 asks for FAT12.
uint8_t partitionTypeForFsKind(uint8_t kind, bool lba, uint32_t sectors, uint32_t flags);
// Kind a partition type suggests; 0 for hidden and unknown types, and for
// every type until the file-system modules are registered
// (registerFileSystems, generic/iface.h).
uint8_t fsKindForPartitionType(uint8_t type);
// Whether `type` fits a partition holding `kind`; false until registration.
bool partitionTypeMatchesFsKind(uint8_t kind, uint8_t type);

// Type classes.
bool isExtendedType(uint8_t type);       // 0x05, 0x0F
bool isDosFatType(uint8_t type);         // 0x01, 0x04, 0x06
bool isDosFatOrNtfsType(uint8_t type);   // 0x01, 0x04, 0x06, 0x07
bool isFat16Type(uint8_t type);          // 0x01, 0x04, 0x06, 0x0E
bool isFat32Type(uint8_t type);          // 0x0B, 0x0C
bool isFatType(uint8_t type);            // FAT16 or FAT32 class
bool isLbaPartitionType(uint8_t type);   // 0x0C, 0x0E, 0x0F
bool isFatOrNtfsType(uint8_t type);      // the types that have a hidden form (| 0x10)

// English name of a partition type, or null when the table does not list it.
const char* partitionTypeName(uint8_t type);

}  // namespace volcore
