// ext2_damage_test.cpp --- damaged ext2/ext3 volumes give a clear error from
// the check and the volume's bytes stay as they were
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/device/device_memory.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/ext2fs/ext2_fixture.h"

using namespace volcore;
using namespace exttest;

namespace {

struct Damage {
  const char* name;
  bool ext3;
  // Requests run in order and before the pokes. The placeholders @FILE and @BB2 stand for block
  // numbers looked up on the freshly made volume, since they are not known when the table is
  // written.
  std::vector<std::string> debugfs;  // debugfs -w requests
  // Raw pokes: (byte offset, u32 little-endian value); offset < 0 counts from
  // the journal superblock, in big-endian.
  std::vector<std::pair<int64_t, uint32_t>> pokes;
  // The check must report this entry; the two are compared by their text.
  const ErrorEntry* error;
  uint32_t partitionSectors = 0;  // 0: the whole image
};

// The first block of the journal (its superblock), from debugfs.
uint32_t JournalBlock(const std::string& image) {
  // Inode 8 is the journal's inode in ext3, so its logical block 0 maps to the journal superblock.
  // On a volume without a journal there is no number to parse and stoul throws.
  const std::string out = Debugfs(image, "bmap <8> 0");
  return static_cast<uint32_t>(std::stoul(out));
}

// A data block of a file, from debugfs.
std::string FileBlock(const std::string& image, const std::string& path) {
  // The result is pasted into debugfs requests as text, so the trailing newline and spaces have to
  // go.
  std::string out = Debugfs(image, "bmap " + path + " 0");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The block bitmap of a group, from debugfs's descriptor listing
// ("Group  2: block bitmap at 2049, ...").
std::string GroupBlockBitmap(const std::string& image, uint32_t group) {
  const std::string stats = Debugfs(image, "show_super_stats");
  // The leading space keeps group 2 from matching inside "12:".
  const std::string key = " " + std::to_string(group) + ": block bitmap at ";
  const size_t at = stats.find(key);
  if (at == std::string::npos) throw stvtest::FixtureError("no group " + std::to_string(group) + ":\n" + stats);
  // stoul stops at the comma, so "2049, ..." becomes 2049 and goes back to text for use in a
  // request.
  return std::to_string(std::stoul(stats.substr(at + key.size())));
}

TEST(Ext2Damage, CheckFailsWithTheDamageAndWritesNothing) {
  RegisterNoFSProcessor();
  RegisterExt2fsProcessor();
  RegisterExt3fsProcessor();
  // Superblock pokes are written as 1024 plus the field's offset, because the superblock starts at
  // byte 1024. The partition of 8 * 2048 - 2 sectors is one 1 KiB block short of the 8 MiB image
  // with 512-byte sectors. The link count case relies on the tree's hard link to a/file.txt, which
  // makes the true count 2.
  const Damage cases[] = {
      {"bad magic", false, {}, {{1024 + 56, 0x1234}}, &ErrInvalidFormat},
      {"inode count", false, {"ssv inodes_count 1000"}, {}, &ErrInvalidFormat},
      {"revision 2", false, {"ssv rev_level 2"}, {}, &ErrUnsupportedFsVersion},
      {"first data block", false, {"ssv first_data_block 0"}, {}, &ErrUnsupportedFsVersion},
      {"fragment size", false, {}, {{1024 + 28, 1}}, &ErrUnsupportedFsVersion},
      {"unknown feature", false, {}, {{1024 + 100, 0x3 | 0x10}}, &ErrUnsupportedFsVersion},
      {"larger than the partition", false, {}, {}, &ErrInvalidPartitionSize, 8 * 2048 - 2},
      {"inode table in group 0", false, {"set_bg 1 inode_table 40"}, {}, &ErrGroupDescriptor},
      {"bitmaps overlap", false, {"set_bg 2 inode_bitmap @BB2"}, {}, &ErrGroupDescriptor},
      {"used block marked free", false, {"freeb @FILE"}, {}, &ErrBlockBitmap},
      {"free block marked used", false, {"setb 3000"}, {}, &ErrBlockBitmap},
      {"unused inode marked used", false, {"seti <100>"}, {}, &ErrInodeBitmap},
      // Its directory is checked first: an entry naming a free inode.
      {"used inode marked free", false, {"freei /a/b/c/small.txt"}, {}, &ErrDirectoryCorrupted},
      {"pointer out of range", false, {"sif /a/b/c/small.txt block[0] 999999"}, {}, &ErrInodeCorrupted},
      {"block used twice", false, {"sif /a/b/c/small.txt block[0] @FILE"}, {}, &ErrBlockList},
      {"link count", false, {"sif /a/file.txt links_count 1"}, {}, &ErrLinkCount},
      {"journal holds data", true, {}, {{-28, 1}}, &ErrJournal},
      {"journal bad magic", true, {}, {{-0, 0x12345678}}, &ErrUnsupportedFsVersion},
      {"recovery needed", true, {"ssv feature_incompat 0x6"}, {}, &ErrJournal},
  };
  stvtest::TempDir dir;
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new volume, so no damage carries over into the next one. The 1024-byte
    // block size given here is also assumed by the journal poke below.
    const std::string image = MakeVolume(dir.path(), {"damaged", c.ext3, 1024, 8});
    // Both lookups must come before the requests, while the volume is still intact.
    const std::string fileBlock = FileBlock(image, "/a/file.txt");
    const std::string bb2 = GroupBlockBitmap(image, 2);
    // Taken by value, because the placeholders are replaced in the copy and the table is const.
    for (std::string request : c.debugfs) {
      for (auto [key, value] : {std::pair<std::string, std::string>{"@FILE", fileBlock},
                                {"@BB2", bb2}}) {
        const size_t at = request.find(key);
        if (at != std::string::npos) request.replace(at, key.size(), value);
      }
      stvtest::run_checked({"debugfs", "-w", "-R", request, image});
    }
    for (auto [offset, value] : c.pokes) {
      std::string bytes(4, '\0');
      // Zero goes to the journal branch too: the entry written as -0 is plain 0 and hits the first
      // bytes of the journal superblock.
      if (offset > 0) {
        le::put32(bytes.data(), value);
        stvtest::write_bytes(image, static_cast<uint64_t>(offset), bytes);
      } else {
        // Most significant byte first, as the journal stores its numbers: 0x12345678 is written as
        // 12 34 56 78.
        for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (24 - 8 * i));
        stvtest::write_bytes(image, uint64_t{JournalBlock(image)} * 1024 + static_cast<uint64_t>(-offset), bytes);
      }
    }
    auto dev = Load(image);
    // A full copy taken after the damage and before the check, so the last comparison shows writes
    // made by the check alone.
    const std::vector<uint8_t> before = dev->bytes();
    PartitionInformation rec =
        Record(dev.get(), 0, c.partitionSectors ? c.partitionSectors : dev->lastSector + 1,
               c.ext3 ? kFsExt3 : kFsExt2);
    // The expectations below are non-fatal, so one failing case does not stop the others.
    const ErrorEntry* error = CheckVolumeStrict(rec);
    EXPECT_EQ(ErrorText(error), std::string(ErrorText(c.error)));
    EXPECT_TRUE(dev->bytes() == before);
  }
}

}  // namespace
