// reiserfs_image_test.cpp --- imaging stores exactly the used blocks; a restore of them is
// the same file system
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/base/error.h"
#include "generic/iface.h"
#include "fsnone/fs_none.h"
#include "library/endian.h"
#include "tests/reiserfs/reiserfs_fixture.h"
#include "tests/support/memory_disk.h"
#include "tests/support/recording_device.h"
#include "tests/support/sector_restore.h"

using namespace volcore;
using namespace reisertest;

namespace {

using stvtest::RecordingDevice;

// What an image must hold, read from the volume in a few lines of its own:
// the first 64 KiB and the superblock, every bitmap block, and every block a
// bitmap marks used.
std::set<uint32_t> ReferenceBlocks(MemoryDevice& dev) {
  const uint8_t* sb = dev.sector(128);
  const uint32_t count = le::get32(sb), bs = le::get16(sb + 44), bpb = bs * 8;
  const uint32_t spb = bs / 512, sbBlock = 65536 / bs;
  std::set<uint32_t> blocks;
  for (uint32_t b = 0; b <= sbBlock; ++b) blocks.insert(b);
  for (uint32_t base = 0; base < count; base += bpb) {
    const uint32_t where = base ? base : sbBlock + 1;
    blocks.insert(where);
    const uint8_t* bm = dev.sector(where * spb);
    for (uint32_t i = 0; i < bpb && base + i < count; ++i)
      if ((bm[i / 8] >> (i % 8)) & 1) blocks.insert(base + i);
  }
  return blocks;
}

struct ImageCase {
  const char* name;
  uint32_t mib;
  std::vector<std::string> args;
  bool populated;
  uint32_t bufferLimit = 0;  // 0: the usual 4 MiB
};

TEST(ReiserImaging, StoresTheUsedBlocksAndRestoresClean) {
  registerFileSystems();
  RegisterNoFSProcessor();  // the output side of imaging
  stvtest::TempDir dir;
  const ImageCase cases[] = {
      {"populated, height 3", 40, {}, true},
      // A batch of two: one block slot, so every block is read and written singly.
      {"populated, batches of one block", 40, {}, true, 2 * (4096 + 4)},
      {"3.5", 40, {"--format", "3.5"}, false},
      {"8 KiB blocks", 80, {"-b", "8192"}, false},
      // Two bitmap groups: the second bitmap block comes through the spare bit.
      {"4 KiB blocks, two groups", 130, {}, false},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Populated p;
    if (c.populated) p = MakePopulated(dir.path(), "img", c.mib, true);
    else p.image = MakeEmpty(dir.path(), "img", c.mib, c.args);
    auto dev = Load(p.image);
    const uint32_t sectors = static_cast<uint32_t>(dev->bytes().size() / 512);
    PartitionInformation rec = Record(dev.get(), 0, sectors);
    ASSERT_EQ(CheckVolumeStrict(rec), nullptr) << ErrorText(rec.error);

    RecordingDevice out(sectors);
    FSProcessor::LimitMaxBufferSize(c.bufferLimit);
    try {
      BackupVolume(rec, &out, nullptr);
    } catch (const Error& e) {
      FSProcessor::LimitMaxBufferSize(0);
      FAIL() << e.text();
    }
    FSProcessor::LimitMaxBufferSize(0);
    const uint32_t spb = rec.sectorsPerBlock;
    std::set<uint32_t> expected;
    for (uint32_t b : ReferenceBlocks(*dev))
      for (uint32_t s = 0; s < spb; ++s) expected.insert(b * spb + s);
    EXPECT_EQ(out.written, expected);
    EXPECT_EQ(out.written.size(), uint64_t{rec.blockCount - rec.freeBlocks} * spb);
    for (uint32_t s : out.written)
      ASSERT_EQ(0, std::memcmp(out.sector(s), dev->sector(s), 512)) << "sector " << s;

    // The stored blocks alone make the volume again, also at another place.
    auto target = stvtest::restore_stored_at(out, rec, 2048, kFsReiser);
    std::string restored = dir.file("restored.img");
    Save(*target, restored, 2048ull * 512);
    EXPECT_EQ(FsckProblems(restored), "");
    if (c.populated) {
      EXPECT_EQ(CompareFiles(restored, p.entries), "");
    }
  }
}

}  // namespace
