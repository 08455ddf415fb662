// format_tables.cpp --- attribute definitions, security descriptors and the boot template of a new volume
#include "ntfs/format_tables.h"

#include <algorithm>
#include <cstring>

#include "library/endian.h"

namespace volcore::ntfs {

std::vector<uint8_t> AttrDefTable() {
  struct Def {
    const char* name;
    uint32_t type, flags;
    uint64_t minimum, maximum;
  };
  static const Def kDefs[] = {
      {"$STANDARD_INFORMATION", 0x10, 0x40, 48, 48},
      {"$ATTRIBUTE_LIST", 0x20, 0x80, 0, ~0ull},
      {"$FILE_NAME", 0x30, 0x42, 68, 578},
      {"$VOLUME_VERSION", 0x40, 0x40, 8, 8},
      {"$SECURITY_DESCRIPTOR", 0x50, 0x80, 0, ~0ull},
      {"$VOLUME_NAME", 0x60, 0x40, 2, 256},
      {"$VOLUME_INFORMATION", 0x70, 0x40, 12, 12},
      {"$DATA", 0x80, 0, 0, ~0ull},
      {"$INDEX_ROOT", 0x90, 0x40, 0, ~0ull},
      {"$INDEX_ALLOCATION", 0xA0, 0x80, 0, ~0ull},
      {"$BITMAP", 0xB0, 0x80, 0, ~0ull},
      {"$SYMBOLIC_LINK", 0xC0, 0x80, 0, ~0ull},
      {"$EA_INFORMATION", 0xD0, 0x40, 8, 8},
      {"$EA", 0xE0, 0, 0, 65536},
  };
  // Room for 225 entries of 160 bytes. The 14 definitions fill the first 2240 bytes and the rest
  // stays zero.
  std::vector<uint8_t> table(36000, 0);
  uint8_t* p = table.data();
  for (const Def& d : kDefs) {
    // Widens the ASCII name to 16-bit characters. The name field is 0x80 bytes; the longest name
    // here has 21 characters, or 42 bytes, and the zero fill ends it.
    for (size_t i = 0; d.name[i]; ++i) le::put16(p + 2 * i, static_cast<uint8_t>(d.name[i]));
    le::put32(p + 0x80, d.type);
    le::put32(p + 0x8C, d.flags);
    le::put64(p + 0x90, d.minimum);
    le::put64(p + 0x98, d.maximum);
    p += 160;
  }
  return table;
}

namespace {

// A SID with authority `authority` and the given sub-authorities.
std::vector<uint8_t> Sid(uint8_t authority, std::initializer_list<uint32_t> subs) {
  // Eight header bytes and four for each sub-authority, so Sid(5, {32, 544}), written
  // S-1-5-32-544, takes 16 bytes.
  std::vector<uint8_t> sid(8 + 4 * subs.size(), 0);
  sid[0] = 1;
  sid[1] = static_cast<uint8_t>(subs.size());
  // The authority is a 6-byte big-endian number in bytes 2 to 7, so a small value goes into the
  // last one. The sub-authorities are little-endian.
  sid[7] = authority;
  size_t i = 8;
  for (uint32_t s : subs) {
    le::put32(&sid[i], s);
    i += 4;
  }
  return sid;
}

std::vector<uint8_t> Ace(uint8_t flags, uint32_t mask, const std::vector<uint8_t>& sid) {
  std::vector<uint8_t> ace(8 + sid.size(), 0);
  ace[0] = 0;  // access allowed
  ace[1] = flags;
  // The entry's size includes its SID: 24 bytes for the administrators, 20 for the system account.
  le::put16(&ace[2], static_cast<uint16_t>(ace.size()));
  le::put32(&ace[4], mask);
  std::copy(sid.begin(), sid.end(), ace.begin() + 8);
  return ace;
}

}  // namespace

std::vector<uint8_t> SecurityDescriptor(char kind) {
  const auto system = Sid(5, {18});
  const auto admins = Sid(5, {32, 544});
  const auto everyone = Sid(1, {0});
  std::vector<std::vector<uint8_t>> aces;
  if (kind == 'B') {
    // Flags 1 and 2 together let both files and folders inherit the entry.
    aces.push_back(Ace(3, 0x001F01FF, everyone));
  } else {
    // Any kind other than 'A' and 'B' gets the read and write mask.
    const uint32_t mask = kind == 'A' ? 0x00120089 : 0x0012019F;
    aces.push_back(Ace(0, mask, system));
    aces.push_back(Ace(0, mask, admins));
  }
  std::vector<uint8_t> dacl(8, 0);
  dacl[0] = 2;
  for (const auto& ace : aces) dacl.insert(dacl.end(), ace.begin(), ace.end());
  // Size and count go in once the entries are appended. For 'A' the DACL has 8 + 20 + 24 = 52
  // bytes, which puts the owner at 72, the group at 88 and the end at 104.
  le::put16(&dacl[2], static_cast<uint16_t>(dacl.size()));
  le::put16(&dacl[4], static_cast<uint16_t>(aces.size()));

  // The header, then the DACL, the owner and the group.
  const size_t owner = 20 + dacl.size();
  const size_t group = owner + admins.size();
  std::vector<uint8_t> sd(group + admins.size(), 0);
  sd[0] = 1;
  le::put16(&sd[2], 0x8004);  // DACL present, self-relative
  le::put32(&sd[4], static_cast<uint32_t>(owner));
  le::put32(&sd[8], static_cast<uint32_t>(group));
  // The DACL directly follows the 20-byte header. The SACL offset at byte 12 stays 0, as there is
  // none.
  le::put32(&sd[16], 0x14);
  std::copy(dacl.begin(), dacl.end(), sd.begin() + 20);
  std::copy(admins.begin(), admins.end(), sd.begin() + owner);
  std::copy(admins.begin(), admins.end(), sd.begin() + group);
  return sd;
}

void CopyBootTemplate(uint8_t* out, uint32_t size) {
  uint8_t t[3284] = {};
  // A short jump: 2 bytes of instruction plus 0x52 lead to the program at 0x54, past the parameter
  // fields.
  t[0] = 0xEB;
  t[1] = 0x52;
  t[2] = 0x90;
  std::memcpy(t + 3, "NTFS    ", 8);
  le::put16(t + 0x0B, 512);
  t[0x15] = 0xF8;
  le::put32(t + 0x24, 0x00800080);
  // Boot program at 0x54: print the message through the BIOS, then halt.
  static const uint8_t kCode[] = {
      0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0xFB,  // cli; ds=ss=0; sp=7C00; sti
      0xBE, 0x78, 0x7C,                                                  // mov si, message
      0xAC, 0x08, 0xC0, 0x74, 0x09,                                      // lodsb; or al,al; jz halt
      0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10,                          // teletype output
      0xEB, 0xF2,                                                        // next character
      0xF4, 0xEB, 0xFD,                                                  // halt: hlt; jmp halt
  };
  // The 31 bytes end at 0x73, before the message at 0x78. The program loads the message address as
  // 0x7C78, the load address 0x7C00 plus 0x78, so moving the text means changing that operand too.
  std::memcpy(t + 0x54, kCode, sizeof kCode);
  static const char kMessage[] = "This volume is not bootable.\r\n";
  // sizeof includes the terminating zero, which is what ends the print loop.
  std::memcpy(t + 0x78, kMessage, sizeof kMessage);
  le::put16(t + 0x1FE, 0xAA55);
  std::memcpy(out, t, std::min<uint32_t>(size, sizeof t));
}

}  // namespace volcore::ntfs
