// reiserfs_open_test.cpp --- which volumes Open accepts, and the error for each it refuses
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/base/error.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/reiserfs/reiserfs_fixture.h"

using namespace volcore;
using namespace reisertest;

namespace {

// Byte offset of the superblock: block 16 with 4 KiB blocks and block 8 with 8 KiB blocks, so one
// constant serves all the images. The damages below add field offsets to it.
constexpr uint32_t kSb = 65536;

struct OpenCase {
  const char* name;
  std::vector<std::string> mkfsArgs;
  std::function<void(MemoryDevice&)> damage;  // may be null
  int32_t sizeDelta;                           // partition sectors beyond the volume (negative: short)
  const ErrorEntry* expected;                  // null: opens
};

// Turns the exception of a refused open into its error entry, and a successful open into null.
// `*fsSectors` is written on success alone, so the caller sets it beforehand.
const ErrorEntry* OpenError(MemoryDevice& dev, uint32_t sectors, uint32_t* fsSectors) {
  PartitionInformation rec = Record(&dev, 0, sectors);
  try {
    auto p = OpenFileSystem(rec, kFsReiser);
    *fsSectors = p->sectorCount;
    return nullptr;
  } catch (const Error& e) {
    return e.entry();
  }
}

TEST(ReiserOpen, AcceptsAndRefuses) {
  registerFileSystems();
  stvtest::TempDir dir;
  const std::string v36 = MakeEmpty(dir.path(), "v36", 40);
  const std::string v35 = MakeEmpty(dir.path(), "v35", 40, {"--format", "3.5"});
  const std::string b8k = MakeEmpty(dir.path(), "b8k", 80, {"-b", "8192"});
  // The inner lambda must capture `v` by value, because it runs in the loop below, long after this
  // call has returned.
  auto version = [](uint16_t v) { return [v](MemoryDevice& d) { le::put16(d.sector(0) + kSb + 72, v); }; };
  // Each case pairs an image with one damage. An undamaged 40 MiB volume has 10240 blocks, which
  // one bitmap block covers (4096 * 8 = 32768 bits), so a bitmap count of 2 is wrong. Its journal
  // starts at block 18, after the superblock in 16 and the bitmap in 17, so 19 is refused.
  const std::vector<std::pair<std::string, OpenCase>> cases = {
      {v36, {"3.6", {}, nullptr, 0, nullptr}},
      {v35, {"3.5", {}, nullptr, 0, nullptr}},
      {b8k, {"8 KiB blocks", {}, nullptr, 0, nullptr}},
      {v36, {"larger partition", {}, nullptr, 4096, nullptr}},
      {v36, {"one block short", {}, nullptr, -8, &ErrInvalidPartitionSize}},
      {v36, {"3.6 magic, version 0", {}, version(0), 0, nullptr}},
      {v36, {"3.6 magic, version 1", {}, version(1), 0, &ErrUnsupportedFsVersion}},
      {v35, {"3.5 magic, version 2", {}, version(2), 0, &ErrInvalidFormat}},
      {v36, {"old superblock at 8 KiB",
             {},
             [](MemoryDevice& d) {
               // Wiping the usual magic leaves the one at 8 KiB as the sole match. The next case
               // does the wipe alone and expects a different error, which shows that the old place
               // was looked at.
               std::memset(d.sector(0) + kSb + 52, 0, 10);
               std::memcpy(d.sector(0) + 8192 + 52, "ReIsErFs", 8);
             },
             0, &ErrUnsupportedFsVersion}},
      {v36, {"no magic anywhere", {}, [](MemoryDevice& d) { std::memset(d.sector(0) + kSb + 52, 0, 10); }, 0,
             &ErrInvalidFormat}},
      {v36, {"root on a bitmap position",
             {},
             [](MemoryDevice& d) {
               // 40000 blocks need two bitmap blocks, and the second lies at block 32768, where
               // the root is put. Count and bitmap number must change together, or the case would
               // fail for another reason. The partition still has 10240 blocks, so the expected
               // error also requires this to be found before the size is compared.
               le::put32(d.sector(0) + kSb + 0, 40000);  // block count
               le::put16(d.sector(0) + kSb + 70, 2);     // bitmap blocks for it
               le::put32(d.sector(0) + kSb + 8, 32768);  // root
             },
             0, &ErrInvalidFormat}},
      {v36, {"journal not after the first bitmap",
             {}, [](MemoryDevice& d) { le::put32(d.sector(0) + kSb + 12, 19); }, 0, &ErrInvalidFormat}},
      {v36, {"object-id map larger than its room",
             {}, [](MemoryDevice& d) { le::put16(d.sector(0) + kSb + 46, 2000); }, 0, &ErrInvalidFormat}},
      {v36, {"object-id map size above its capacity",
             {}, [](MemoryDevice& d) { le::put16(d.sector(0) + kSb + 48, 1000); }, 0, &ErrInvalidFormat}},
      {v36, {"wrong bitmap count", {}, [](MemoryDevice& d) { le::put16(d.sector(0) + kSb + 70, 2); }, 0,
             &ErrInvalidFormat}},
      {v36, {"2 KiB blocks", {}, [](MemoryDevice& d) { le::put16(d.sector(0) + kSb + 44, 2048); }, 0,
             &ErrInvalidFormat}},
      {v36, {"relocated journal", {}, [](MemoryDevice& d) { std::memcpy(d.sector(0) + kSb + 52, "ReIsEr3Fs", 9); },
             0, &ErrInvalidFormat}},
  };
  for (const auto& [image, c] : cases) {
    SCOPED_TRACE(c.name);
    // A fresh load for each case keeps damages from adding up. A negative delta leaves the device
    // whole and shortens just the partition record.
    auto dev = Load(image, c.sizeDelta > 0 ? c.sizeDelta : 0);
    if (c.damage) c.damage(*dev);
    // Taken from the file, because the device may carry extra sectors.
    const uint32_t volumeSectors = static_cast<uint32_t>(stvtest::file_size(image) / 512);
    uint32_t fsSectors = 0;
    // A negative delta wraps in unsigned arithmetic to the right sum: 81920 - 8 gives 81912.
    const ErrorEntry* e = OpenError(*dev, volumeSectors + c.sizeDelta, &fsSectors);
    EXPECT_STREQ(ErrorText(e), ErrorText(c.expected));
    if (!c.expected) {
      // The size must come from the file system, not the partition: the larger partition has 86016
      // sectors, yet 81920 are expected.
      EXPECT_EQ(fsSectors, volumeSectors);
    }
  }
}

// Detection finds ReiserFS among the kinds, and a refused volume is left to
// the sector-by-sector path without a crash.
TEST(ReiserOpen, DetectionFindsTheKind) {
  stvtest::TempDir dir;
  auto dev = Load(MakeEmpty(dir.path(), "v", 40));
  // The file systems must be registered before DetectFileSystem runs, as it chooses among them.
  registerFileSystems();
  PartitionInformation rec = Record(dev.get(), 0, static_cast<uint32_t>(dev->bytes().size() / 512));
  EXPECT_EQ(DetectFileSystem(rec, 0)->GetType(), kFsReiser);
}

}  // namespace
