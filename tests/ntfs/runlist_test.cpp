// Run-list decoding, encoding and the MFT run table.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/endian.h"
#include "ntfs/ntfs_errors.h"
#include "ntfs/ntfs_layout.h"
#include "ntfs/runlist_builder.h"
#include "ntfs/runlist_reader.h"
#include "ntfs/stored_runlist.h"

namespace volcore {
namespace {

// Tests the run-list reader, the builder and the stored run table on small lists written out by
// hand. In a run list each run starts with a header byte whose low half gives the size of the
// length field and whose high half gives the size of the offset field; offsets are relative to the
// previous mapped run, and a zero byte ends the list. Attribute wraps such bytes for the reader,
// Decode and Encode turn them into extents and back, and the round trip joins the two. kSparse is
// the cluster number that stands for a run without clusters.
constexpr uint32_t kSparse = ntfs::kNoCluster;

// A non-resident attribute header whose run list is `runs` (padded to 8).
std::vector<uint8_t> Attribute(const std::vector<uint8_t>& runs) {
  // The list is rounded up to a multiple of 8: 9 bytes take 16, which makes the attribute 0x50
  // long. The padding is zero and so looks like a terminator.
  std::vector<uint8_t> a(0x40 + ((runs.size() + 7) & ~size_t{7}), 0);
  le::put32(&a[ntfs::kAttrType], ntfs::kTypeData);
  le::put32(&a[ntfs::kAttrLength], static_cast<uint32_t>(a.size()));
  a[ntfs::kAttrNonResident] = 1;
  le::put16(&a[ntfs::kAttrRunlistOffset], 0x40);
  std::memcpy(&a[0x40], runs.data(), runs.size());
  return a;
}

// `cluster` is the absolute start of the run, not the delta that is stored in the list.
struct Extent {
  uint32_t cluster, length;
  bool operator==(const Extent&) const = default;
};

// Collects runs until the reader reports the end; a malformed list leaves through the reader's
// exception. The reader works on the bytes of `a`, which therefore stays alive beside it.
std::vector<Extent> Decode(const std::vector<uint8_t>& runs, uint32_t clusters = 1000) {
  auto a = Attribute(runs);
  RunlistReader reader(clusters, a.data());
  std::vector<Extent> out;
  Extent r{};
  while (reader.Next(r.cluster, r.length)) out.push_back(r);
  return out;
}

// The sparse run in the middle has no offset field and does not move the base, so the last delta
// still counts from 100.
TEST(RunlistReader, DecodesRunsSparseAndNegativeDeltas) {
  // 8 at 100, sparse 4, 2 at 100-95=5.
  EXPECT_EQ(Decode({0x11, 8, 100, 0x01, 4, 0x11, 2, 0xA1, 0}),
            (std::vector<Extent>{{100, 8}, {kSparse, 4}, {5, 2}}));
  EXPECT_TRUE(Decode({0x00}).empty());
}

TEST(RunlistReader, RefusesMalformedLists) {
  // With 1000 clusters the last valid one is 999. 0x03E7 is 999, so a length of 2 runs one cluster
  // too far, and 0x03E8 is 1000, already outside. 0xFE is -2, one below the accepted -1.
  struct Case {
    const char* what;
    std::vector<uint8_t> runs;
    uint32_t clusters;
  } cases[] = {
      {"header 0x10 has no length field", {0x10, 5, 0}, 1000},
      {"6-byte offset field", {0x61, 1, 1, 0, 0, 0, 0, 0, 0}, 1000},
      {"fifth byte neither 00 nor FF", {0x51, 1, 0, 0, 0, 0, 7, 0}, 1000},
      {"length with top bit set", {0x11, 0x80, 5, 0}, 1000},
      {"length 0", {0x11, 0, 5, 0}, 1000},
      {"cluster below -1", {0x11, 1, 0xFE, 0}, 1000},
      {"run past the volume", {0x21, 2, 0xE7, 0x03, 0}, 1000},
      {"run starts past the volume", {0x21, 1, 0xE8, 0x03, 0}, 1000},
      {"no room for the terminator", {0x11, 1, 5}, 1000},
  };
  for (const auto& c : cases) {
    // The attribute pads with zeros; strip the padding's terminator for the last case.
    auto a = Attribute(c.runs);
    // The length is cut to just the three bytes of the run, so the reader must stop at the
    // attribute's end and not accept the zero behind it.
    if (std::string(c.what) == "no room for the terminator")
      le::put32(&a[ntfs::kAttrLength], 0x40 + 3);
    // Stays null if nothing is thrown, so a list that is wrongly accepted fails the comparison
    // below.
    const ErrorEntry* got = nullptr;
    try {
      RunlistReader reader(c.clusters, a.data());
      uint32_t cl, len;
      while (reader.Next(cl, len)) {}
    } catch (const Error& e) {
      got = e.entry();
    }
    EXPECT_EQ(got, &ErrRunlist) << c.what;
  }
}

// The counterpart to the refused case: 0x03E6 is 998, and two clusters from there end exactly at
// 999.
TEST(RunlistReader, RunEndingAtLastClusterIsAccepted) {
  EXPECT_EQ(Decode({0x21, 2, 0xE6, 0x03, 0}), (std::vector<Extent>{{998, 2}}));
  // Offset delta to LCN -1 is reported as not mapped.
  EXPECT_EQ(Decode({0x11, 1, 0xFF, 0}), (std::vector<Extent>{{kSparse, 1}}));
}

TEST(RunlistReader, ResidentAttributeIsInternalError) {
  auto a = Attribute({0});
  a[ntfs::kAttrNonResident] = 0;
  try {
    RunlistReader reader(10, a.data());
    // Reached only if the constructor accepts the resident attribute.
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(e.is(ntfs::kOnlyNonResidentHasRunlist));
  }
}

TEST(ReadRunField, FiveByteFieldsAndWrapChecks) {
  const uint8_t big[] = {0xF0, 0xFF, 0xFF, 0xEF, 0x00};
  // The field is 0xEFFFFFF0, and adding the base 0x10 gives 0xF0000000. The fifth byte, 00, keeps
  // the value positive; four bytes alone would read as negative.
  EXPECT_EQ(ReadRunField(big, 5, 0x10), 0xF0000000u);
  const uint8_t minus1[] = {0xFF};
  // 0 - 1 falls below zero, and further down 0xFFFFFFFF + 1 leaves 32 bits. Both must throw
  // instead of wrapping.
  EXPECT_THROW(ReadRunField(minus1, 1, 0), Error);
  const uint8_t one[] = {1};
  EXPECT_THROW(ReadRunField(one, 1, 0xFFFFFFFF), Error);
}

std::vector<uint8_t> Encode(const std::vector<Extent>& runs, uint32_t capacity = 64) {
  NtfsRunlistBuilder b(capacity);
  for (const auto& r : runs) b.AddRun(r.cluster, r.length);
  // Close writes the terminating zero, so the bytes are taken only after it.
  b.Close();
  return std::vector<uint8_t>(b.data(), b.data() + b.length());
}

// Fields are signed, so 0x80 in a single byte would mean a negative length.
TEST(RunlistBuilder, EncodesFieldWidthsAsTheFormatNeeds) {
  // Length 0x80 needs two bytes; 0x10 -> 0xF0000000 needs a 5-byte offset ending in 00.
  EXPECT_EQ(Encode({{0x10, 0x80}}), (std::vector<uint8_t>{0x12, 0x80, 0x00, 0x10, 0}));
  EXPECT_EQ(Encode({{0x10, 1}, {0xF0000000, 1}}),
            (std::vector<uint8_t>{0x11, 1, 0x10, 0x51, 1, 0xF0, 0xFF, 0xFF, 0xEF, 0x00, 0}));
  // A backwards jump is a negative field.
  EXPECT_EQ(Encode({{100, 1}, {5, 1}}), (std::vector<uint8_t>{0x11, 1, 100, 0x11, 1, 0xA1, 0}));
}

// The second run starts at 110 = 100 + 10, right where the first ends, so one run of 20 is stored.
// Sparse runs in a row add up in the same way.
TEST(RunlistBuilder, MergesContinuingRuns) {
  EXPECT_EQ(Encode({{100, 10}, {110, 10}}), (std::vector<uint8_t>{0x11, 20, 100, 0}));
  EXPECT_EQ(Encode({{kSparse, 3}, {kSparse, 4}}), (std::vector<uint8_t>{0x01, 7, 0}));
}

TEST(RunlistBuilder, RoundTripsThroughTheReader) {
  std::vector<Extent> runs{{7, 3}, {kSparse, 9}, {900, 100}, {1, 1}, {0x1234, 0x8000}};
  // The last run ends at 0x1234 + 0x8000 = 0x9234, beyond the default of 1000 clusters, hence the
  // larger volume.
  EXPECT_EQ(Decode(Encode(runs), 0x10000), runs);
}

TEST(RunlistBuilder, OverflowAndMisuse) {
  // The two runs need three bytes each and the terminator one more, 7 in all, so a capacity of 6
  // is one short.
  EXPECT_THROW(Encode({{100, 1}, {5, 1}}, 6), NtfsFullCopyingRequired);
  NtfsRunlistBuilder b(16);
  EXPECT_THROW(b.AddRun(1, 0), Error);
  b.Close();
  try {
    b.Close();
    FAIL();
  } catch (const Error& e) {
    EXPECT_TRUE(e.is(ntfs::kRunlistClosedTwice));
  }
  // A closed list takes no more runs, since they would land behind the terminator.
  EXPECT_THROW(b.AddRun(1, 1), Error);
}

// The table has two phases: runs are added in VCN order first, and BeginSorting then ends adding
// and opens the reverse lookup.
TEST(StoredRunlist, LooksUpBothWays) {
  StoredRunlist t;
  // An unmapped VCN gives the same answer as a sparse one, so callers cannot tell the two apart by
  // the result.
  EXPECT_EQ(t.Lookup(0), kSparse);
  t.Add(0, 50, 4);       // VCN 0-3 -> 50-53
  t.Add(4, kSparse, 2);  // VCN 4-5 sparse
  t.Add(6, 10, 3);       // VCN 6-8 -> 10-12
  EXPECT_EQ(t.Lookup(2), 52u);
  EXPECT_EQ(t.Lookup(5), kSparse);
  EXPECT_EQ(t.Lookup(8), 12u);
  EXPECT_EQ(t.Lookup(9), kSparse);
  EXPECT_EQ(t.Lookup(1000), kSparse);
  EXPECT_THROW(t.ReverseLookup(10), Error);
  // The runs so far cover VCN 0 to 8, so the next one has to start at 9.
  EXPECT_THROW(t.Add(8, 1, 1), Error);  // not the end key
  t.BeginSorting();
  EXPECT_THROW(t.BeginSorting(), Error);
  EXPECT_THROW(t.Add(9, 1, 1), Error);  // sorting
  // Cluster 11 is the second of the run at 10, which starts at VCN 6, so the answer is 7.
  EXPECT_EQ(t.ReverseLookup(11), 7u);
  EXPECT_EQ(t.ReverseLookup(53), 3u);
  // Clusters 9, 13 and 54 lie directly beside the stored runs and catch a range test that is off
  // by one.
  EXPECT_EQ(t.ReverseLookup(9), kSparse);
  EXPECT_EQ(t.ReverseLookup(13), kSparse);
  EXPECT_EQ(t.ReverseLookup(54), kSparse);
}

}  // namespace
}  // namespace volcore
