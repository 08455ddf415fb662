// The loader master boot record's parameter block and the patched boot record.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "bootloader/loader_mbr.h"
#include "bootloader/loader_templates.h"
#include "library/endian.h"

namespace {

// The bytes depend only on the seed, so each run starts from the same sector, and a byte the code
// fails to write shows up as noise instead of a zero.
std::array<uint8_t, 512> Noise(unsigned seed) {
  std::array<uint8_t, 512> s;
  std::mt19937 rng(seed);
  for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
  return s;
}

// The four bytes at 430 survive only when a valid block was there before and the caller asks to
// keep them; otherwise they become zero.
TEST(LoaderBlock, SumsToZeroAndKeepsTheTable) {
  struct Case { bool valid_before; bool keep; bool kept; };
  for (const Case& c : {Case{false, true, false}, Case{true, true, true}, Case{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.valid_before << c.keep);
    std::array<uint8_t, 512> sector = Noise(7);
    if (c.valid_before) write_loader_block(sector.data(), 0x11223344, 0x81, false);
    // Byte 437 lies inside the 14 summed bytes, so it is cleared before the sum is taken. The
    // sector number adds 0xAA, the planted value 0xEA, the drive 0x81 and the length 0x0E: 0x223
    // in all, so 437 becomes 0x100 - 0x23 = 0xDD.
    if (c.valid_before) le::put32(&sector[430], 0xA1B2C3D4), sector[437] = 0,
                        sector[437] = static_cast<uint8_t>(0x100 - byte_sum8(&sector[426], 14));
    const std::array<uint8_t, 512> before = sector;
    write_loader_block(sector.data(), 123456, 0x80, c.keep);
    EXPECT_EQ(std::memcmp(sector.data(), loader_code::kLoaderMbr, 426), 0);
    EXPECT_EQ(byte_sum8(&sector[426], 14), 0);
    EXPECT_EQ(le::get32(&sector[426]), 123456u);
    EXPECT_EQ(le::get32(&sector[430]), c.kept ? 0xA1B2C3D4u : 0u);
    EXPECT_EQ(sector[434], 0x80);
    EXPECT_EQ(sector[435], 0);
    EXPECT_EQ(sector[436], 0);
    EXPECT_EQ(le::get16(&sector[438]), 14);
    EXPECT_EQ(std::memcmp(&sector[440], &before[440], 72), 0);
  }
}

TEST(BootRecord, FieldsGoOverTheSignature) {
  std::array<uint8_t, 512> out = Noise(3);
  const std::array<uint8_t, 512> before = out;
  patch_boot_record(out.data(), {0x01020304, 0x0A0B0C0D, 255, 63});
  // A near jump counts from the byte after it: 3 + 0xDF = 226, which is past the fields ending at
  // 219.
  EXPECT_EQ(out[0], 0xE9);
  EXPECT_EQ(out[1], 0xDF);
  EXPECT_EQ(out[2], 0x00);
  EXPECT_EQ(std::memcmp(&out[3], &before[3], 205), 0);  // between the jump and the fields
  EXPECT_EQ(le::get32(&out[208]), 0x01020304u);
  EXPECT_EQ(le::get32(&out[212]), 0x0A0B0C0Du);
  EXPECT_EQ(le::get16(&out[216]), 255);
  EXPECT_EQ(le::get16(&out[218]), 63);
  EXPECT_EQ(std::memcmp(&out[220], &loader_code::kBootRecord[220], 292), 0);
  // The fields take exactly these 12 placeholder bytes (4 + 4 + 2 + 2), and patching a copy must
  // leave the template itself unchanged.
  EXPECT_EQ(std::memcmp(&loader_code::kBootRecord[208], "PATCH FIELDS", 12), 0);
  EXPECT_EQ(out[510], 0x55);
  EXPECT_EQ(out[511], 0xAA);
}

TEST(Templates, JumpsNamesAndSignatures) {
  // The short jumps land at 2 + 0x42 = 68 and 2 + 0x5E = 96, beyond the parameter blocks, which
  // end at 62 for FAT16 and 90 for FAT32.
  EXPECT_EQ(std::memcmp(loader_code::kFat16BootSector, "\xEB\x42\x90KESTROW0", 11), 0);
  EXPECT_EQ(std::memcmp(loader_code::kFat32BootSector, "\xEB\x5E\x90KESTROW0", 11), 0);
  EXPECT_EQ(std::memcmp(loader_code::kFat16BootSector + 440, "KESTROW SYS", 11), 0);
  EXPECT_EQ(std::memcmp(loader_code::kFat32BootSector + 440, "KESTROW SYS", 11), 0);
  for (const uint8_t* t : {loader_code::kFat16BootSector, loader_code::kFat32BootSector,
                           loader_code::kBootRecord}) {
    EXPECT_EQ(t[510], 0x55);
    EXPECT_EQ(t[511], 0xAA);
  }
}

}  // namespace
