// Record stores: golden bytes of the writer and the reader's checks of hostile blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backup/archive/backup_errors.h"
#include "backup/archive/record_store.h"
#include "tests/support/thrown_error.h"

using namespace volcore;

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the record store from both ends: the exact bytes StoreBuilder packs and the layouts
// StoreReader turns down. A record is a two-byte little-endian id, a length of one or two bytes,
// and the value without its trailing zeros; records are packed in ascending id order. A value of
// zeros therefore needs no record, and reading an absent or short one fills the field with zeros.
// The buffer has to be sized with PackedSize before Pack fills it, which the Packed helper does in
// one step.
Bytes Packed(const StoreBuilder& b) {
  Bytes out(b.PackedSize());
  b.Pack(out.data());
  return out;
}

TEST(StoreBuilder, TrimsTrailingZerosAndForcesEmptyRecords) {
  StoreBuilder b;
  uint8_t five[4] = {5, 0, 0, 0}, zero[4] = {};
  b.Add(7, five, 4);
  EXPECT_EQ(Packed(b), (Bytes{7, 0, 1, 5}));

  StoreBuilder empty;
  empty.Add(7, zero, 4);
  EXPECT_EQ(empty.PackedSize(), 0u);
  // Forcing stores a record of length 0, so that the mere presence of an id can carry meaning.
  empty.Add(7, zero, 4, true);
  EXPECT_EQ(Packed(empty), (Bytes{7, 0, 0}));
}

TEST(StoreBuilder, LengthForms) {
  struct Case {
    size_t length;
    uint8_t hi, lo;
  } cases[] = {{200, 0x80, 0xC8}, {0x7FFF, 0xFF, 0xFF}, {128, 0x80, 0x80}};
  // From 128 on, a length takes two bytes: the top bit marks the form, seven high bits follow,
  // then the low eight. 200 is 0x00C8 and gives 0x80 0xC8; the longest, 0x7FFF, gives 0xFF 0xFF.
  for (const Case& c : cases) {
    Bytes value(c.length, 0xAB);
    StoreBuilder b;
    b.Add(0x1234, value.data(), value.size());
    Bytes out = Packed(b);
    ASSERT_EQ(out.size(), 4 + c.length);
    EXPECT_EQ(out[0], 0x34);
    EXPECT_EQ(out[1], 0x12);
    EXPECT_EQ(out[2], c.hi);
    EXPECT_EQ(out[3], c.lo);
  }
  Bytes small(127, 1);
  StoreBuilder b;
  b.Add(1, small.data(), small.size());
  EXPECT_EQ(b.PackedSize(), 130u);
}

TEST(StoreBuilder, RefusesLongValuesAndBadIds) {
  Bytes big(0x8000, 1);
  StoreBuilder b;
  EXPECT_EQ(stvtest::thrown_entry([&] { b.Add(1, big.data(), big.size()); }), &ErrStoreRecordTooLong);
  big[0x7FFF] = 0;  // trimmed value fits
  EXPECT_EQ(stvtest::thrown_entry([&] { b.Add(1, big.data(), big.size()); }), nullptr);
  EXPECT_EQ(stvtest::thrown_entry([&] { b.Add(0x10000, big.data(), 1); }), &ErrStoreInvalidId);
}

TEST(StoreBuilder, PacksInIdOrderAndRefusesDuplicatesAtPack) {
  StoreBuilder b;
  b.AddU32(5, 0x55);
  b.AddU32(2, 0x22);
  b.AddU32(9, 0x99);
  EXPECT_EQ(Packed(b), (Bytes{2, 0, 1, 0x22, 5, 0, 1, 0x55, 9, 0, 1, 0x99}));
  StoreBuilder twice;
  twice.AddU32(2, 1);
  twice.AddU32(2, 1);  // no failure yet
  Bytes out(twice.PackedSize());
  EXPECT_EQ(stvtest::thrown_entry([&] { twice.Pack(out.data()); }), &ErrStoreDuplicateId);
}

TEST(StoreReader, RefusesBrokenLayouts) {
  const Bytes cases[] = {
      {},                            // empty
      {1},                           // one byte
      {1, 0},                        // two bytes
      {3, 0, 0, 3, 0, 0},            // ids 3 then 3
      {4, 0, 0, 2, 0, 0},            // ids 4 then 2
      {1, 0, 0x80},                  // two-byte length cut after its first byte
      {1, 0, 2, 7},                  // value runs past the end
      {1, 0, 0x80, 0x05, 1, 2},      // long form runs past the end
      {1, 0, 1, 7, 0, 0},            // two spare bytes
      {1, 0, 1, 7, 0},               // one spare byte
  };
  for (const Bytes& block : cases) {
    SCOPED_TRACE(::testing::PrintToString(block));
    EXPECT_EQ(stvtest::thrown_entry([&] { StoreReader r(block.data(), block.size()); }), &ErrImageCorrupted);
  }
}

TEST(StoreReader, GetZeroFillsAndRefusesLongValues) {
  Bytes block{1, 0, 2, 0xAA, 0xBB, 2, 0, 5, 1, 2, 3, 4, 5};
  StoreReader r(block.data(), block.size());
  uint8_t field[4];
  ASSERT_TRUE(r.Get(1, field, 4));
  EXPECT_EQ(Bytes(field, field + 4), (Bytes{0xAA, 0xBB, 0, 0}));
  // The block is well formed, so a value too long for the caller's field counts as a version
  // mismatch and not as corruption.
  EXPECT_EQ(stvtest::thrown_entry([&] { r.Get(2, field, 4); }), &ErrImageVersion);
  std::memset(field, 0xEE, 4);
  EXPECT_FALSE(r.Get(3, field, 4));
  EXPECT_EQ(Bytes(field, field + 4), (Bytes{0, 0, 0, 0}));
}

TEST(StoreReader, CheckAllUsedCatchesUnknownRecords) {
  StoreBuilder b;
  b.AddU32(2, 1);
  b.AddU32(3, 1);
  b.AddU32(9, 1);
  Bytes block = Packed(b);
  uint32_t v;
  {
    StoreReader r(block.data(), block.size());
    // Asking for the absent ids 4 and 5 does no harm; record 9, which nobody asks for, is what
    // CheckAllUsed reports.
    for (uint32_t id : {2, 3, 4, 5}) r.Get(id, &v, 4);
    EXPECT_EQ(stvtest::thrown_entry([&] { r.CheckAllUsed(); }), &ErrImageVersion);
  }
  // A record here takes 2 + 1 + 1 = 4 bytes, so 8 bytes hold two of them.
  block.resize(8);  // ids 2 and 3 only
  StoreReader r(block.data(), block.size());
  for (uint32_t id : {2, 3, 4, 5}) r.Get(id, &v, 4);
  EXPECT_EQ(stvtest::thrown_entry([&] { r.CheckAllUsed(); }), nullptr);
  EXPECT_EQ(v, 0u);
}

TEST(StoreReader, RoundTripsWhatTheBuilderWrites) {
  StoreBuilder b;
  Bytes text(300);
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>(i * 7 + 1);
  b.Add(34, text.data(), text.size());
  b.AddU64(0, 0x123456789ull);
  b.Add(72, nullptr, 0, true);
  Bytes block = Packed(b);
  StoreReader r(block.data(), block.size());
  uint64_t offset;
  Bytes back(300);
  ASSERT_TRUE(r.Get(0, &offset, 8));
  EXPECT_EQ(offset, 0x123456789ull);
  EXPECT_TRUE(r.Find(72));
  ASSERT_TRUE(r.Get(34, back.data(), back.size()));
  EXPECT_EQ(back, text);
  // Record 72 was only looked up with Find, which counts as use just as Get does.
  r.CheckAllUsed();
}

}  // namespace
