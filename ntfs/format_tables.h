// format_tables.h --- fixed contents of a new volume: attribute definitions, security descriptors, boot template
#pragma once

#include <cstdint>
#include <vector>

namespace volcore::ntfs {

// $AttrDef: 36000 bytes, the NTFS 1.2 definitions followed by zeros.
std::vector<uint8_t> AttrDefTable();

// The self-relative security descriptors of the system files: 'A' (read for
// system and administrators), 'B' (full control for everyone, inherited:
// the root folder) and 'C' (read and write for system and administrators).
std::vector<uint8_t> SecurityDescriptor(char kind);

// The boot template (3284 bytes): BPB constants, a boot program that only
// says the volume is not bootable, and the 0xAA55 signature. Copies at most
// `size` bytes into `out`.
void CopyBootTemplate(uint8_t* out, uint32_t size);

}  // namespace volcore::ntfs
