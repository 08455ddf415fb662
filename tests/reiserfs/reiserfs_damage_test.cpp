// reiserfs_damage_test.cpp --- damaged ReiserFS volumes: each damage is refused with
// its error and the volume is then stored sector by sector, restoring byte for
// byte; damage the check may pass restores clean with the same files
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "engine/base/error.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "library/endian.h"
#include "tests/reiserfs/reiserfs_fixture.h"
#include "tests/support/restore_options.h"

using namespace volcore;
using namespace reisertest;

namespace {

// The block right after the journal: its first block is 18 and it is 8192 blocks long, so 18 +
// 8192 = 8210.
constexpr uint32_t kJournalHeader = 8210;

// Keys are 16 bytes each and follow the 24-byte node head. The index is not checked against the
// node's key count.
uint8_t* Key(uint8_t* internal, uint32_t i) { return internal + 24 + 16 * i; }
// Item heads are 24 bytes: the key in the first 16, then the body length at +18, its location at
// +20 and the version at +22.
uint8_t* ItemHead(uint8_t* leaf, uint32_t i) { return leaf + 24 + 24 * i; }
// The child pointers begin after the last key, so the key count at +2 must still be intact when
// this is called. With 3 keys, child 1 is read at 24 + 48 + 8 = 80.
uint32_t Child(const uint8_t* node, uint32_t i) { return le::get32(node + 24 + 16 * le::get16(node + 2) + 8 * i); }
uint8_t* Root(MemoryDevice& d, const stvtest::ReiserManifest& m) { return Block(d, m.root); }
// This is an internal node only in a tree of height 3, which the test asserts before it applies a
// case.
uint8_t* FirstChild(MemoryDevice& d, const stvtest::ReiserManifest& m, uint32_t i = 0) {
  return Block(d, Child(Root(d, m), i));
}
uint8_t* FirstLeaf(MemoryDevice& d, const stvtest::ReiserManifest& m) {
  // The level is the first field of a node and 1 means a leaf, so following child 0 ends at the
  // leftmost leaf.
  uint8_t* n = Root(d, m);
  while (le::get16(n) > 1) n = Block(d, Child(n, 0));
  return n;
}

// Only the 16 key bytes change places. In a leaf, the lengths, locations and versions stay with
// their own bodies.
void SwapKeys(uint8_t* a, uint8_t* b) { std::swap_ranges(a, a + 16, b); }

// Each entry damages its own copy of a tall volume. A null expected error means that the check
// must pass and the volume is then imaged through its file system.
const Damage kCases[] = {
    // Node heads.
    {"leaf free space disagrees with its items",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       uint8_t* leaf = FirstLeaf(d, m);
       le::put16(leaf + 4, le::get16(leaf + 4) + 8);
     },
     &ErrNode},
    {"internal node free space disagrees with its keys",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       le::put16(Root(d, m) + 4, le::get16(Root(d, m) + 4) - 16);
     },
     &ErrNode},
    {"root a level higher than its children",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) { le::put16(Root(d, m), le::get16(Root(d, m)) + 1); },
     &ErrNode},
    // Item heads.
    {"item head version 5000",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) { le::put16(ItemHead(FirstLeaf(d, m), 1) + 22, 5000); },
     &ErrNode},
    {"item body reaching past the block",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       // The first item's body ends at the end of the block, so 4 more bytes of length take it
       // past.
       uint8_t* h = ItemHead(FirstLeaf(d, m), 0);
       le::put16(h + 18, le::get16(h + 18) + 4);
     },
     &ErrNode},
    {"gap between item bodies",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       // The location stays and the length drops by one, which leaves one byte between this body
       // and the body of item 0 above it.
       uint8_t* h = ItemHead(FirstLeaf(d, m), 1);
       le::put16(h + 18, le::get16(h + 18) - 1);
     },
     &ErrNode},
    {"item of an unknown type",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       uint8_t* h = ItemHead(FirstLeaf(d, m), 1);
       // The type is the top four bits of this word. The low 60 bits are kept, and version 1 below
       // makes the key be read in this layout.
       le::put64(h + 8, (le::get64(h + 8) & ((uint64_t{1} << 60) - 1)) | (uint64_t{7} << 60));
       le::put16(h + 22, 1);
     },
     &ErrNode},
    // Key order.
    {"leaf keys swapped",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       uint8_t* leaf = FirstLeaf(d, m);
       SwapKeys(ItemHead(leaf, 0), ItemHead(leaf, 1));
     },
     &ErrNode},
    {"internal keys swapped",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       uint8_t* node = FirstChild(d, m);
       SwapKeys(Key(node, 0), Key(node, 1));
     },
     &ErrNode},
    // Delimiting keys: each node's keys stay in order, only the parent's
    // bounds tell the damage.
    {"parent key above the keys of the subtree it delimits",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       // Root key 0 separates children 0 and 1. Key 0 of child 1 is larger than the keys in that
       // child's first subtree, so these now lie below their left bound.
       std::memcpy(Key(Root(d, m), 0), Key(FirstChild(d, m, 1), 0), 16);
     },
     &ErrNode},
    {"child key reaching its parent's right key",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       uint8_t* child = FirstChild(d, m);
       // The last key, at count - 1, becomes equal to the bound that every key under child 0 must
       // stay below.
       std::memcpy(Key(child, le::get16(child + 2) - 1), Key(Root(d, m), 0), 16);
     },
     &ErrNode},
    // Bitmap.
    {"free block marked used",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       // Block b is bit b % 8 of byte b / 8; block 9005 would be bit 5 of byte 1125.
       Block(d, kSbBlock + 1)[(m.end_of_used + 5) / 8] |= 1 << ((m.end_of_used + 5) % 8);
     },
     &ErrBlockBitmap},
    // Superblock.
    {"root names a subtree",
     [](MemoryDevice& d, const stvtest::ReiserManifest& m) {
       // The subtree itself is sound, but the old root and its other subtrees are no longer
       // reached while the bitmap still marks them used, hence a bitmap error and not a node
       // error.
       le::put32(Block(d, kSbBlock) + 8, Child(Root(d, m), 0));
     },
     &ErrBlockBitmap},
    {"bitmap count", [](MemoryDevice& d, const stvtest::ReiserManifest&) { le::put16(Block(d, kSbBlock) + 70, 3); },
     &ErrInvalidFormat},
    // Journal header.
    {"header names a committed transaction of its mount",
     [](MemoryDevice& d, const stvtest::ReiserManifest&) {
       uint8_t* header = Block(d, kJournalHeader);
       // Transaction 20 is the last flushed and replay would start at offset 0, where the
       // descriptor below holds 21, a newer one.
       le::put32(header + 0, 20);
       le::put32(header + 4, 0);
       uint8_t* desc = Block(d, kSbBlock + 2);
       le::put32(desc + 0, 21);
       le::put32(desc + 4, 1);
       // The mount id is copied from the header, since a descriptor of another mount would not
       // count as pending.
       le::put32(desc + 8, le::get32(header + 8));
       std::memcpy(desc + kBs - 12, "ReIsErLB", 8);
       // The commit block follows the descriptor and its one data block: offset 0 + 1 + 1 = 2 in
       // the journal, block 20 of the volume.
       uint8_t* commit = Block(d, kSbBlock + 4);
       le::put32(commit + 0, 21);
       le::put32(commit + 4, 1);
     },
     &ErrJournal},
    {"header past the journal, nothing in it",
     [](MemoryDevice& d, const stvtest::ReiserManifest&) {
       uint8_t* header = Block(d, kJournalHeader);
       le::put32(header + 0, 0);
       // Offset 9000 lies outside the 8192 journal blocks, so the whole journal is searched, and
       // with no transaction found the check passes.
       le::put32(header + 4, 9000);
     },
     nullptr},
};

class ReiserDamage : public testing::Test {
 protected:
  void SetUp() override {
    RegisterNoFSProcessor();
    registerFileSystems();
  }

  // An archive of one partition item from `record`, read back.
  std::unique_ptr<BackupImageReaderImp> Archive(const PartitionInformation& record, bool sectorMode) {
    RestoreOptions options = stvtest::primary_restore_options(0x83);
    options.sectorMode = sectorMode ? 1 : 0;
    const std::u16string name = stvtest::u16(dir_.file("a"));
    // Every call uses the same archive name, so the file of the previous case is removed first.
    std::filesystem::remove(dir_.file("a.vkz"));
    {
      auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), name.c_str(), u".vkz", nullptr, 0);
      EXPECT_NE(writer, nullptr);
      // The inner scope destroys the builder before the archive is opened for reading.
      std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
      EXPECT_EQ(builder->AddPartition(record, options, nullptr), nullptr);
      EXPECT_EQ(builder->FinishArchive(), nullptr);
    }
    auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), name.c_str(), u".vkz", nullptr);
    EXPECT_NE(volumes, nullptr);
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes, nullptr));
    // A function that returns a value cannot use ASSERT macros, so a null reader is returned and
    // the caller has to test for it.
    EXPECT_TRUE(reader && reader->CheckPassword("", 0));
    return reader;
  }

  stvtest::TempDir dir_;
};

// Every damage the check refuses leaves the volume as it was and is then
// stored sector by sector (as the image command stores a volume whose check
// failed), which restores byte for byte; the damage the check passes images
// file-system-wise and restores, also into a larger partition, reiserfsck-clean
// with every file the same.
TEST_F(ReiserDamage, RefusedOrRestoredClean) {
  Populated p = MakePopulated(dir_.path(), "tall", 40, true);
  // Several cases edit keys in a child of the root, which must therefore be an internal node and
  // not a leaf.
  ASSERT_EQ(p.manifest.height, 3u);
  const auto original = Load(p.image);
  const uint32_t sectors = static_cast<uint32_t>(original->bytes().size() / 512);
  for (const Damage& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev(original->bytes());
    c.apply(dev, p.manifest);
    const std::vector<uint8_t> before = dev.bytes();
    PartitionInformation record = Record(&dev, 0, sectors);
    const ErrorEntry* error = CheckVolumeStrict(record);
    EXPECT_STREQ(ErrorText(error), ErrorText(c.expected));
    EXPECT_TRUE(dev.bytes() == before) << "the check wrote to the volume";
    // The expected error selects the way of archiving below, so a case with another result stops
    // here.
    if (error != c.expected) continue;

    if (c.expected) {
      record.device = &dev;
      // The sector-mode archive has to span the whole volume, so device and size are set again
      // after the failed check.
      record.sectorCount = sectors;
      auto reader = Archive(record, true);
      ASSERT_NE(reader, nullptr);
      MemoryDevice target(2048 + sectors);
      PartitionInformation d = Record(&target, 2048, sectors);
      FormatParameters params;
      InitFormatParams(params);
      ASSERT_EQ(ErrorText(reader->RestorePartition(0, d, params)), std::string("No error"));
      EXPECT_TRUE(std::equal(before.begin(), before.end(), target.sector(2048))) << "not restored byte for byte";
      continue;
    }
    auto reader = Archive(record, false);
    ASSERT_NE(reader, nullptr);
    // The second size is 60 MiB, 122880 sectors, against the 81920 of the source.
    for (uint32_t size : {sectors, 60u << 11}) {
      SCOPED_TRACE(size);
      MemoryDevice target(2048 + size);
      PartitionInformation d = Record(&target, 2048, size);
      d.kind = kFsNone;
      FormatParameters params;
      InitFormatParams(params);
      params.kind = size == sectors ? 0 : kFsReiser;
      ASSERT_EQ(ErrorText(reader->RestorePartition(0, d, params)), std::string("No error"));
      const std::string image = dir_.file("restored.img");
      // The size is taken from the record after the restore, not from the partition, as the file
      // system may end before the partition does.
      Save(target, image, 2048ull * 512, uint64_t{d.fsSectors} * 512);
      EXPECT_EQ(FsckProblems(image), "");
      EXPECT_EQ(CompareFiles(image, p.entries), "");
    }
  }
}

}  // namespace
