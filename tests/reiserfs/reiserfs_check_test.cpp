// reiserfs_check_test.cpp --- ReiserFS check: counts from the tree walk, the used-block
// map, the journal test and the damage the walk must refuse
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/base/error.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "generic/fs.h"
#include "reiserfs/reiserfs_processor.h"
#include "tests/reiserfs/reiserfs_fixture.h"

using namespace volcore;
using namespace reisertest;

namespace {

uint32_t Sectors(const MemoryDevice& d) { return static_cast<uint32_t>(d.bytes().size() / 512); }

// Runs the full check through the operation engine; the record holds the results.
const ErrorEntry* Check(MemoryDevice& dev, PartitionInformation& rec) {
  rec = Record(&dev, 0, Sectors(dev));
  return CheckVolumeStrict(rec);
}

TEST(ReiserSynthesis, ToolsAcceptTheVolume) {
  stvtest::TempDir dir;
  for (bool tall : {false, true}) {
    Populated p = MakePopulated(dir.path(), tall ? "tall" : "flat", 40, tall);
    EXPECT_EQ(FsckProblems(p.image), "");
    EXPECT_EQ(CompareFiles(p.image, p.entries), "");
    DebugInfo d = Debug(p.image);
    EXPECT_EQ(d.root, p.manifest.root);
    EXPECT_EQ(d.height, p.manifest.height + 1);
    EXPECT_EQ(p.manifest.height, tall ? 3u : 2u);
  }
}

// Counts, free blocks and the end of the used blocks equal what was written
// and what debugreiserfs reads.
TEST(ReiserCheck, CountsMatchTheManifestAndTheTools) {
  registerFileSystems();
  stvtest::TempDir dir;
  for (bool tall : {false, true}) {
    SCOPED_TRACE(tall ? "height 3" : "height 2");
    Populated p = MakePopulated(dir.path(), tall ? "tall" : "flat", 40, tall);
    auto dev = Load(p.image);
    PartitionInformation rec;
    ASSERT_EQ(Check(*dev, rec), nullptr) << ErrorText(rec.error);
    // Nodes read one at a time: the same walk, the same results.
    FSProcessor::LimitMaxBufferSize(4096 + 4);
    PartitionInformation single;
    EXPECT_EQ(Check(*dev, single), nullptr) << ErrorText(single.error);
    FSProcessor::LimitMaxBufferSize(0);
    std::memcpy(single.volumeId, rec.volumeId, sizeof rec.volumeId);  // random per processor
    EXPECT_TRUE(single == rec);
    const stvtest::ReiserManifest& m = p.manifest;
    DebugInfo d = Debug(p.image);
    EXPECT_EQ(rec.freeBlocks, d.freeBlocks);
    EXPECT_EQ(rec.blockCount, d.blocks);
    EXPECT_EQ(rec.fileCount, m.files);
    EXPECT_EQ(rec.directoryCount, m.directories);
    EXPECT_EQ(rec.dataBytes, m.file_bytes);
    EXPECT_EQ(rec.module196[0], m.extra_links);
    EXPECT_EQ(rec.module196[1], m.symlinks);
    EXPECT_EQ(rec.module196[2], m.block_devices);
    EXPECT_EQ(rec.module196[3], m.char_devices);
    EXPECT_EQ(rec.module196[4], m.sockets);
    EXPECT_EQ(rec.module196[5], m.fifos);
    EXPECT_EQ(rec.module68, 8192u);
    EXPECT_EQ(rec.module220, m.end_of_used * 8);
    EXPECT_TRUE(rec.checked);
  }
}

// A fresh volume: one used data block (the root leaf), so the end of the used
// blocks is right after it; 3.5 volumes check the same way.
TEST(ReiserCheck, FreshVolumes) {
  registerFileSystems();
  stvtest::TempDir dir;
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"--format", "3.5"}}) {
    auto dev = Load(MakeEmpty(dir.path(), "fresh", 40, args));
    ReiserFSProcessor p;
    p.Attach(dev.get(), 512, 0, Sectors(*dev), nullptr, nullptr, 0);
    p.Open();
    p.Check(false, false, nullptr);
    EXPECT_TRUE(p.checked);
    EXPECT_EQ(p.nodeBits.Count(), 1u);
    EXPECT_EQ(p.endOfUsed, p.rootBlock + 1);
    EXPECT_EQ(p.directoryCount, 1u);
    EXPECT_EQ(p.fileCount, 0u);
  }
}

// Asked only to verify, the check reads nothing; with a cached record it takes
// the record's results and reads nothing either.
TEST(ReiserCheck, VerifyOnlyAndCachedRecordReadNothing) {
  stvtest::TempDir dir;
  auto dev = Load(MakeEmpty(dir.path(), "v", 40));
  ReiserFSProcessor p;
  p.Attach(dev.get(), 512, 0, Sectors(*dev), nullptr, nullptr, 0);
  p.Open();
  std::memset(Block(*dev, kSbBlock + 1), 0, kBs);  // a check that read the bitmap would fail
  p.Check(true, false, nullptr);
  EXPECT_FALSE(p.checked);
  PartitionInformation cached = Record(dev.get(), 0, Sectors(*dev));
  cached.freeBlocks = 77;
  cached.fileCount = 5;
  cached.module196[1] = 2;
  cached.module220 = 9000 * 8;
  p.Check(false, false, &cached);
  EXPECT_FALSE(p.checked);
  EXPECT_EQ(p.freeBlocks, 77u);
  EXPECT_EQ(p.fileCount, 5u);
  EXPECT_EQ(p.counters.symlinkCount, 2u);
  EXPECT_EQ(p.endOfUsed, 9000u);
}

// Offsets within a node.
uint32_t ChildAt(const uint8_t* node, uint32_t i) {
  uint32_t n = le::get16(node + 2);
  return le::get32(node + 24 + 16 * n + 8 * i);
}
uint8_t* ChildPtr(uint8_t* node, uint32_t i) { return node + 24 + 16 * le::get16(node + 2) + 8 * i; }
void SetBit(MemoryDevice& d, uint32_t block, bool on) {
  uint8_t* bm = Block(d, kSbBlock + 1);
  if (on) bm[block / 8] |= 1 << (block % 8);
  else bm[block / 8] &= ~(1 << (block % 8));
}
uint8_t* FirstLeaf(MemoryDevice& d, uint32_t root) {
  uint8_t* n = Block(d, root);
  while (le::get16(n) > 1) n = Block(d, ChildAt(n, 0));
  return n;
}

// Each damage gives its error, and the volume's bytes stay as they were.
TEST(ReiserCheck, DamageIsRefused) {
  registerFileSystems();
  stvtest::TempDir dir;
  Populated p = MakePopulated(dir.path(), "tall", 40, true);
  const auto original = Load(p.image);
  const Damage cases[] = {
      {"free block marked used",
       [](MemoryDevice& d, const stvtest::ReiserManifest& m) { SetBit(d, m.end_of_used + 5, true); },
       &ErrBlockBitmap},
      {"root marked free", [](MemoryDevice& d, const stvtest::ReiserManifest& m) { SetBit(d, m.root, false); },
       &ErrBlockBitmap},
      {"referenced node marked free",
       [](MemoryDevice& d, const stvtest::ReiserManifest& m) { SetBit(d, ChildAt(Block(d, m.root), 1), false); },
       &ErrBlockBitmap},
      {"journal block marked free", [](MemoryDevice& d, const stvtest::ReiserManifest&) { SetBit(d, 100, false); },
       &ErrBlockBitmap},
      {"first bitmap marked free",
       [](MemoryDevice& d, const stvtest::ReiserManifest&) { SetBit(d, kSbBlock + 1, false); }, &ErrBlockBitmap},
      {"two parents name one child",
       [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
         uint8_t* root = Block(d, m.root);
         uint8_t* a = Block(d, ChildAt(root, 0));
         uint8_t* b = Block(d, ChildAt(root, 1));
         le::put32(ChildPtr(b, 0), ChildAt(a, 0));
       },
       &ErrNode},
      {"bad level", [](MemoryDevice& d, const stvtest::ReiserManifest& m) { le::put16(Block(d, m.root), 6); },
       &ErrNode},
      {"too many items in an internal node",
       [](MemoryDevice& d, const stvtest::ReiserManifest& m) { le::put16(Block(d, m.root) + 2, 200); }, &ErrNode},
      {"too many items in a leaf",
       [](MemoryDevice& d, const stvtest::ReiserManifest& m) { le::put16(FirstLeaf(d, m.root) + 2, 171); },
       &ErrNode},
      {"overlapping item bodies",
       [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
         uint8_t* leaf = FirstLeaf(d, m.root);
         le::put16(leaf + 48 + 20, le::get16(leaf + 24 + 20) + 4);
       },
       &ErrNode},
      {"short stat data",
       [](MemoryDevice& d, const stvtest::ReiserManifest& m) { le::put16(FirstLeaf(d, m.root) + 24 + 18, 40); },
       &ErrNode},
      {"pointer below the data area",
       [](MemoryDevice& d, const stvtest::ReiserManifest& m) { le::put32(ChildPtr(Block(d, m.root), 0), 5); },
       &ErrNode},
      {"pointer past the end",
       [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
         le::put32(ChildPtr(Block(d, m.root), 0), 10240);
       },
       &ErrNode},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev(original->bytes());
    c.apply(dev, p.manifest);
    const std::vector<uint8_t> before = dev.bytes();
    PartitionInformation rec;
    EXPECT_STREQ(ErrorText(Check(dev, rec)), ErrorText(c.expected));
    EXPECT_TRUE(dev.bytes() == before);
  }
}

// An indirect item: a length that is not a whole number of pointers, and a
// pointer named twice (by two files).
TEST(ReiserCheck, IndirectItemDamage) {
  registerFileSystems();
  stvtest::TempDir dir;
  Populated p = MakePopulated(dir.path(), "flat", 40, false);
  const auto original = Load(p.image);
  // Finds the leaf and head of the first two indirect items.
  std::vector<std::pair<uint32_t, uint32_t>> indirect;  // block, head offset
  for (uint32_t b = 8211; b < p.manifest.end_of_used; ++b) {
    const uint8_t* n = original->sector(b * 8);
    if (le::get16(n) != 1) continue;
    for (uint32_t i = 0; i < le::get16(n + 2); ++i) {
      const uint8_t* h = n + 24 + 24 * i;
      if (le::get16(h + 18) < 4096 && (le::get64(h + 8) >> 60) == 1) indirect.push_back({b, 24 + 24 * i});
    }
  }
  ASSERT_GE(indirect.size(), 2u);
  {
    MemoryDevice dev(original->bytes());
    uint8_t* h = dev.sector(indirect[0].first * 8) + indirect[0].second;
    le::put16(h + 18, le::get16(h + 18) - 2);
    PartitionInformation rec;
    EXPECT_STREQ(ErrorText(Check(dev, rec)), ErrNode.text);
  }
  {
    MemoryDevice dev(original->bytes());
    const uint8_t* h0 = dev.sector(indirect[0].first * 8) + indirect[0].second;
    uint8_t* n1 = dev.sector(indirect[1].first * 8);
    const uint8_t* h1 = n1 + indirect[1].second;
    uint32_t target = le::get32(dev.sector(indirect[0].first * 8) + le::get16(h0 + 20));
    le::put32(n1 + le::get16(h1 + 20), target);
    PartitionInformation rec;
    // The second file's own block is now named by nothing: either way a fault.
    const ErrorEntry* e = Check(dev, rec);
    EXPECT_TRUE(e == &ErrNode) << ErrorText(e);
  }
}

// The journal, decided as a mount decides it: a header that has flushed a
// transaction names the one replay would start with (a newer one of its
// mount, with a commit block that agrees); a header that never flushed one,
// or points outside the journal, has the whole journal searched. The quick
// check refuses a pending transaction as the full one does.
TEST(ReiserCheck, JournalPendingTransactions) {
  registerFileSystems();
  stvtest::TempDir dir;
  const std::string image = MakeEmpty(dir.path(), "j", 40);
  const auto original = Load(image);
  struct Case {
    const char* name;
    uint32_t lastFlushed, firstOffset;
    uint32_t descOffset, descId, descMount, commitId;  // descId 0: no descriptor
    bool pending;
  };
  const Case cases[] = {
      {"newer descriptor", 5, 0, 0, 6, 7, 6, true},
      {"flushed descriptor", 5, 0, 0, 3, 7, 3, false},
      {"descriptor of another mount", 5, 0, 0, 6, 8, 6, false},
      {"commit block disagrees", 5, 0, 0, 6, 7, 9, false},
      {"first unflushed elsewhere", 5, 40, 0, 6, 7, 6, false},
      {"nothing flushed yet, a committed transaction", 0, 0, 0, 6, 7, 6, true},
      {"nothing flushed yet, deep in the journal", 0, 0, 300, 6, 7, 6, true},
      {"nothing flushed yet, uncommitted", 0, 0, 300, 6, 7, 5, false},
      {"nothing flushed yet, empty journal", 0, 0, 0, 0, 0, 0, false},
      {"offset past the journal", 5, 8192, 0, 6, 7, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev(original->bytes());
    uint8_t* header = Block(dev, 8210);
    le::put32(header + 0, c.lastFlushed);
    le::put32(header + 4, c.firstOffset);
    le::put32(header + 8, 7);
    if (c.descId) {
      uint8_t* desc = Block(dev, kSbBlock + 2 + c.descOffset);
      le::put32(desc + 0, c.descId);
      le::put32(desc + 4, 1);
      le::put32(desc + 8, c.descMount);
      std::memcpy(desc + kBs - 12, "ReIsErLB", 8);
      uint8_t* commit = Block(dev, kSbBlock + 2 + c.descOffset + 2);
      le::put32(commit + 0, c.commitId);
      le::put32(commit + 4, 1);
    }
    const std::vector<uint8_t> before = dev.bytes();
    const char* expected = c.pending ? ErrJournal.text : "No error";
    PartitionInformation rec;
    EXPECT_STREQ(ErrorText(Check(dev, rec)), expected);
    PartitionInformation quick = Record(&dev, 0, Sectors(dev));
    EXPECT_STREQ(ErrorText(CheckVolume(quick)), expected);
    EXPECT_TRUE(dev.bytes() == before);
  }
}

}  // namespace
