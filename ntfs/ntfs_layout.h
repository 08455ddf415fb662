// ntfs_layout.h --- byte offsets of the NTFS on-disk structures the module reads and writes
//
// Every structure is read and written field by field through library/endian.h
// at these offsets; nothing is cast to a struct.
#pragma once

#include <cstdint>

namespace volcore::ntfs {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kNoCluster = 0xFFFFFFFF;  // sparse run, or not mapped

// Boot sector (partition sector 0).
constexpr uint32_t kBootJump = 0x00;
constexpr uint32_t kBootOem = 0x03;           // 8 bytes "NTFS    "
constexpr uint32_t kBootBytesPerSector = 0x0B;  // u16
constexpr uint32_t kBootSectorsPerCluster = 0x0D;  // u8
constexpr uint32_t kBootMedia = 0x15;         // u8
constexpr uint32_t kBootSectorsPerTrack = 0x18;  // u16
constexpr uint32_t kBootHeads = 0x1A;         // u16
constexpr uint32_t kBootHiddenSectors = 0x1C;  // u32
constexpr uint32_t kBootDriveMarker = 0x24;   // u32 0x00800080
constexpr uint32_t kBootTotalSectors = 0x28;  // u64
constexpr uint32_t kBootMftCluster = 0x30;    // u64
constexpr uint32_t kBootMirrCluster = 0x38;   // u64
constexpr uint32_t kBootClustersPerRecord = 0x40;  // s8
constexpr uint32_t kBootClustersPerIndex = 0x44;   // s8
constexpr uint32_t kBootSerial = 0x48;        // 8 bytes
constexpr uint32_t kBootSignature = 0x1FE;    // u16 0xAA55

// FILE record header.
constexpr uint32_t kRecMagic = 0x00;          // "FILE"
constexpr uint32_t kRecUsaOffset = 0x04;      // u16
constexpr uint32_t kRecUsaCount = 0x06;       // u16
constexpr uint32_t kRecLsn = 0x08;            // u64
constexpr uint32_t kRecSequence = 0x10;       // u16
constexpr uint32_t kRecLinkCount = 0x12;      // u16
constexpr uint32_t kRecAttrOffset = 0x14;     // u16
constexpr uint32_t kRecFlags = 0x16;          // u16
constexpr uint32_t kRecBytesInUse = 0x18;     // u32
constexpr uint32_t kRecBytesAllocated = 0x1C;  // u32
constexpr uint32_t kRecBaseRef = 0x20;        // u64
constexpr uint32_t kRecNextAttrId = 0x28;     // u16
constexpr uint32_t kRecUsaMinOffset = 0x2A;   // 42: where new records keep the array
constexpr uint16_t kRecFlagInUse = 0x0001;
constexpr uint16_t kRecFlagDirectory = 0x0002;

// Attribute header, common part.
constexpr uint32_t kAttrType = 0x00;          // u32
constexpr uint32_t kAttrLength = 0x04;        // u32
constexpr uint32_t kAttrNonResident = 0x08;   // u8
constexpr uint32_t kAttrNameLength = 0x09;    // u8, UTF-16 characters
constexpr uint32_t kAttrNameOffset = 0x0A;    // u16
constexpr uint32_t kAttrFlags = 0x0C;         // u16
constexpr uint32_t kAttrId = 0x0E;            // u16
// Resident part.
constexpr uint32_t kAttrValueLength = 0x10;   // u32
constexpr uint32_t kAttrValueOffset = 0x14;   // u16
constexpr uint32_t kAttrIndexedFlag = 0x16;   // u8
constexpr uint32_t kResidentHeader = 0x18;
// Non-resident part.
constexpr uint32_t kAttrStartVcn = 0x10;      // u64
constexpr uint32_t kAttrLastVcn = 0x18;       // u64
constexpr uint32_t kAttrRunlistOffset = 0x20;  // u16
constexpr uint32_t kAttrCompressionUnit = 0x22;  // u16
constexpr uint32_t kAttrAllocatedSize = 0x28;  // u64
constexpr uint32_t kAttrRealSize = 0x30;      // u64
constexpr uint32_t kAttrInitializedSize = 0x38;  // u64
constexpr uint32_t kNonResidentHeader = 0x40;
constexpr uint16_t kAttrFlagCompressionMask = 0x00FF;
constexpr uint16_t kAttrFlagEncrypted = 0x4000;
constexpr uint16_t kAttrFlagSparse = 0x8000;

constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

// Attribute types.
constexpr uint32_t kTypeStandardInfo = 0x10;
constexpr uint32_t kTypeAttributeList = 0x20;
constexpr uint32_t kTypeFileName = 0x30;
constexpr uint32_t kTypeSecurity = 0x50;
constexpr uint32_t kTypeVolumeName = 0x60;
constexpr uint32_t kTypeVolumeInfo = 0x70;
constexpr uint32_t kTypeData = 0x80;
constexpr uint32_t kTypeIndexRoot = 0x90;
constexpr uint32_t kTypeIndexAllocation = 0xA0;
constexpr uint32_t kTypeBitmap = 0xB0;

// Attribute-list entry.
constexpr uint32_t kListType = 0x00;          // u32
constexpr uint32_t kListLength = 0x04;        // u16
constexpr uint32_t kListNameLength = 0x06;    // u8
constexpr uint32_t kListNameOffset = 0x07;    // u8
constexpr uint32_t kListStartVcn = 0x08;      // u64
constexpr uint32_t kListReference = 0x10;     // u64
constexpr uint32_t kListAttrId = 0x18;        // u16
constexpr uint32_t kListName = 0x1A;
constexpr uint32_t kListMinLength = 26;

// File-name attribute value.
constexpr uint32_t kNameParent = 0x00;        // u64 reference
constexpr uint32_t kNameTimes = 0x08;         // 4 x u64
constexpr uint32_t kNameAllocatedSize = 0x28;  // u64
constexpr uint32_t kNameRealSize = 0x30;      // u64
constexpr uint32_t kNameFlags = 0x38;         // u32
constexpr uint32_t kNameLength = 0x40;        // u8
constexpr uint32_t kNameSpace = 0x41;         // u8
constexpr uint32_t kNameChars = 0x42;
constexpr uint8_t kNamespaceDos = 2;

// System records.
constexpr uint32_t kRecordMft = 0;
constexpr uint32_t kRecordMftMirr = 1;
constexpr uint32_t kRecordLogFile = 2;
constexpr uint32_t kRecordVolume = 3;
constexpr uint32_t kRecordAttrDef = 4;
constexpr uint32_t kRecordRoot = 5;
constexpr uint32_t kRecordBitmap = 6;
constexpr uint32_t kRecordBoot = 7;
constexpr uint32_t kRecordBadClus = 8;
constexpr uint32_t kRecordUpCase = 10;
constexpr uint32_t kFirstUserRecord = 16;

// File reference: record number in the low 48 bits, sequence in the high 16.
inline uint64_t RefRecord(uint64_t ref) { return ref & 0xFFFFFFFFFFFFull; }
inline uint16_t RefSequence(uint64_t ref) { return static_cast<uint16_t>(ref >> 48); }
inline uint64_t MakeRef(uint32_t record, uint16_t sequence) {
  return static_cast<uint64_t>(record) | (static_cast<uint64_t>(sequence) << 48);
}

}  // namespace volcore::ntfs
