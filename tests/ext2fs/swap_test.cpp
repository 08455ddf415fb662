// swap_test.cpp --- Linux swap headers: hand-made edge cases, and areas made
// by mkswap imaged, resized, restored with resize and formatted
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/device/device_memory.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "linuxswap/swap_processor.h"
#include "tests/ext2fs/ext2_fixture.h"
#include "tests/support/recording_device.h"

using namespace volcore;
using namespace exttest;

namespace {

// Tests the Linux swap processor on header pages built by hand and on areas made by mkswap. Page,
// V1 and V2 lay out a header in memory; HeaderEdgeCases puts it on a memory disk, opens it and
// compares the counts or the error. The other tests send records through backup, copy, restore
// with resize and format, then write the result to an image file so that blkid, and partly
// swaplabel, judge it independently. Sizes appear both in 4096-byte pages and in sectors, eight to
// a page.
constexpr uint32_t kPage = 4096;

class SwapArea : public testing::Test {
 protected:
  // This runs before each test of the fixture, so both registrations must bear being repeated
  // within one process.
  void SetUp() override {
    RegisterNoFSProcessor();
    RegisterLinuxSwapProcessor();
  }
  stvtest::TempDir dir;
};

// A header page with the signature and, for version 2, its fields.
std::vector<uint8_t> Page(const char* signature) {
  std::vector<uint8_t> page(kPage, 0);
  // The signature takes the last ten bytes of the page, 4086 to 4095. The copy has a fixed length,
  // so the text passed in needs at least ten characters.
  std::memcpy(&page[4086], signature, 10);
  return page;
}
// `last` is the number of the last page, not a count: 199 describes an area of 200 pages, header
// page included.
std::vector<uint8_t> V2(uint32_t version, uint32_t last, std::vector<uint32_t> bad = {}) {
  std::vector<uint8_t> page = Page("SWAPSPACE2");
  le::put32(&page[1024], version);
  le::put32(&page[1028], last);
  le::put32(&page[1032], static_cast<uint32_t>(bad.size()));
  // The list stops short of the signature. Entry 636 ends at byte 4084, so 637 entries fit; with
  // 638 the last one is not written, while the count at 1032 still says 638.
  for (size_t i = 0; i < bad.size() && 1536 + 4 * i + 4 <= 4086; ++i) le::put32(&page[1536 + 4 * i], bad[i]);
  return page;
}
// Sets one bit for each usable page, from page 1 to `lastSet`. Page 0 is the header and never gets
// a bit, which is why `clear` = 0 means that no page is left out. `lastSet` must stay below 32688
// (4086 * 8), or the bits would run into the signature.
std::vector<uint8_t> V1(uint32_t lastSet, uint32_t clear = 0) {
  std::vector<uint8_t> page = Page("SWAP-SPACE");
  for (uint32_t i = 1; i <= lastSet; ++i)
    if (i != clear) page[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
  return page;
}

TEST_F(SwapArea, HeaderEdgeCases) {
  // The numbers 1 to 638 are distinct, not zero and below the last page 2000, so only their count
  // is wrong. An area of 2001 pages would not fit the disk either; expecting ErrInvalidFormat thus
  // also fixes that the count is judged before the size.
  std::vector<uint32_t> bad638(638);
  for (uint32_t i = 0; i < 638; ++i) bad638[i] = i + 1;
  struct Case {
    const char* name;
    std::vector<uint8_t> page;
    const ErrorEntry* error;
    // `pages` includes the header page, so usable = pages - 1 - bad: 200 - 1 - 2 = 197 for the
    // version 2 case, and 101 - 1 - 1 = 99 for the bitmap without page 50.
    uint32_t pages, bad, usable;
  };
  const Case cases[] = {
      {"v1 only page 1", V1(1), nullptr, 2, 0, 1},
      {"v1 pages 1-100 without 50", V1(100, 50), nullptr, 101, 1, 99},
      {"v1 no page", V1(0), &ErrInvalidFormat, 0, 0, 0},
      {"v2 of 200 pages, two bad", V2(1, 199, {7, 9}), nullptr, 200, 2, 197},
      {"v2 version 0", V2(0, 100), &ErrInvalidFormat, 0, 0, 0},
      {"v2 version 2", V2(2, 100), &ErrUnsupportedFsVersion, 0, 0, 0},
      {"v2 last page 0", V2(1, 0), &ErrInvalidFormat, 0, 0, 0},
      {"v2 638 bad pages", V2(1, 2000, bad638), &ErrInvalidFormat, 0, 0, 0},
      {"v2 bad page 0", V2(1, 100, {0}), &ErrInvalidFormat, 0, 0, 0},
      {"v2 bad page past the end", V2(1, 100, {101}), &ErrInvalidFormat, 0, 0, 0},
      {"v2 bad page twice", V2(1, 100, {5, 5}), &ErrInvalidFormat, 0, 0, 0},
      {"v2 larger than the partition", V2(1, 300), &ErrInvalidPartitionSize, 0, 0, 0},
      {"no signature", Page("SWAPSPACE3"), &ErrInvalidFormat, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The disk holds 256 pages, so 200 pages fit and the 301 pages of V2(1, 300) do not.
    MemoryDevice disk(256 * 8);
    std::memcpy(disk.sector(0), c.page.data(), kPage);
    // Taken after the header is in place, so the later comparison shows a write made by Open,
    // whether it succeeds or throws.
    const std::vector<uint8_t> before = disk.bytes();
    LinuxSwapProcessor p;
    p.Attach(&disk, 0, 0, 256 * 8, nullptr, nullptr, 0);
    // Stays null when Open returns normally, which matches the null `error` of the good cases.
    const ErrorEntry* error = nullptr;
    try {
      p.Open();
    } catch (const Error& e) {
      error = e.entry();
    }
    EXPECT_EQ(ErrorText(error), std::string(ErrorText(c.error)));
    EXPECT_TRUE(disk.bytes() == before);
    // After a refusal the counters are not compared; the zeros in those rows only fill the table.
    if (c.error) continue;
    EXPECT_EQ(p.blockCount, c.pages);
    EXPECT_EQ(p.badBlocks, c.bad);
    EXPECT_EQ(p.freeBlocks, c.usable);
    EXPECT_EQ(p.sectorCount, c.pages * 8);
  }
}

// blkid -p's view of a swap area: TYPE, VERSION, UUID and LABEL.
std::string Probe(const std::string& image) {
  // The export format prints one NAME=value pair to a line, so callers can search for a whole line
  // including its line break.
  return stvtest::run({"blkid", "-p", "-o", "export", "-s", "TYPE", "-s", "VERSION", "-s", "UUID", "-s", "LABEL",
                       image})
      .out;
}

const char kUuid[] = "0b1e6e4a-6c2b-4f1e-9d3a-5e2f7c8a9b10";

TEST_F(SwapArea, ImageIsOnePageAndNewHeadersKeepIdentity) {
  const std::string image = dir.file("swap.img");
  stvtest::make_image(image, 4 << 20);
  stvtest::run_checked({"mkswap", "-L", "SWAPLABEL", "-U", kUuid, image});
  auto dev = Load(image);
  // lastSector counts from 0. The 4 MiB image gives 8192 sectors, which are 1024 pages.
  const uint32_t sectors = dev->lastSector + 1;
  PartitionInformation rec = Record(dev.get(), 0, sectors, kFsLinuxSwap);
  ASSERT_EQ(CheckVolumeStrict(rec), nullptr) << ErrorText(rec.error);
  EXPECT_EQ(rec.blockCount, 1024u);

  // Imaging stores the header page only.
  stvtest::RecordingDevice recording(sectors);
  BackupVolume(rec, &recording, nullptr);
  // Comparing the whole set catches a missing header sector as well as one written beyond the
  // page.
  EXPECT_EQ(recording.written, (std::set<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

  // Checks that a rewritten header kept the type, version, UUID and label and has the new size.
  // The size field holds the last page number, so 2048 pages must read as 2047.
  auto expectProbe = [&](const std::string& made, uint32_t pages, const char* what) {
    const std::string probe = Probe(made);
    for (const std::string& tag : {std::string("TYPE=swap\n"), std::string("VERSION=1\n"),
                                   "UUID=" + std::string(kUuid) + "\n", std::string("LABEL=SWAPLABEL\n")})
      EXPECT_NE(probe.find(tag), std::string::npos) << what << ": " << tag << "\n" << probe;
    EXPECT_EQ(le::get32(stvtest::read_bytes(made, 1028, 4).data()), pages - 1) << what;
    EXPECT_EQ(stvtest::run({"swaplabel", made}).out,
              "LABEL: SWAPLABEL\nUUID:  " + std::string(kUuid) + "\n") << what;
  };

  // Grown into a larger partition on another disk.
  {
    MemoryDevice larger(2 * sectors);
    PartitionInformation destination = Record(&larger, 0, 2 * sectors, kFsLinuxSwap);
    FormatParameters params;
    InitFormatParams(params);
    params.kind = kFsLinuxSwap;
    uint8_t modified = 0;
    PartitionInformation source = Record(dev.get(), 0, sectors, kFsLinuxSwap);
    ASSERT_EQ(CopyVolume(destination, source, params, &modified), nullptr);
    const std::string made = dir.file("grown.img");
    Save(larger, made);
    expectProbe(made, 2048, "resize");
  }
  // Restored with resize from the stored page alone.
  {
    MemoryDevice stream(sectors);
    // Only the header page is given to the source, the same part the backup above stores, so the
    // restore must take identity and size from it alone.
    std::memcpy(stream.sector(0), dev->sector(0), kPage);
    PartitionInformation source = Record(&stream, 0, sectors, kFsLinuxSwap);
    // Half of 8192 sectors leaves 512 pages, so the header has to be rewritten for a smaller area
    // than it describes.
    MemoryDevice smaller(sectors / 2);
    PartitionInformation destination = Record(&smaller, 0, sectors / 2, kFsLinuxSwap);
    FormatParameters params;
    InitFormatParams(params);
    params.kind = kFsLinuxSwap;
    // Failure shows here as an exception, whereas CopyVolume above is judged by the entry it
    // returns.
    ASSERT_NO_THROW(RestoreWithResize(destination, source, params));
    const std::string made = dir.file("restored.img");
    Save(smaller, made);
    expectProbe(made, 512, "restore with resize");
  }
}

// New headers are version 2 at every size (Linux refuses the old bitmap
// header), and minimize leaves two pages.
TEST_F(SwapArea, FormatWritesVersion2AtEverySize) {
  struct Case {
    uint32_t pages;
    bool minimize;
    uint32_t expectedPages;
  };
  // 32688 is 4086 * 8, the number of bits in front of the signature, and so the largest area a
  // one-page bitmap can describe; 32689 is one page more. The third case shrinks 64 pages to the
  // header and one usable page.
  for (const Case& c : {Case{32688, false, 32688}, Case{32689, false, 32689}, Case{64, true, 2}}) {
    SCOPED_TRACE(std::to_string(c.pages));
    MemoryDevice disk(c.pages * 8);
    PartitionInformation rec = Record(&disk, 0, c.pages * 8, kFsLinuxSwap);
    FormatParameters params;
    InitFormatParams(params);
    params.kind = kFsLinuxSwap;
    params.minimalSize = c.minimize;
    ASSERT_EQ(FormatVolume(rec, params), nullptr);
    EXPECT_EQ(rec.fsSectors, c.expectedPages * 8);
    const std::string made = dir.file("format.img");
    // The file gets the full partition size although only the header page is copied into it, so
    // that the size in the header does not exceed the file.
    stvtest::make_image(made, uint64_t{c.pages} * kPage);
    stvtest::write_bytes(made, 0, std::string(reinterpret_cast<char*>(disk.sector(0)), kPage));
    const std::string probe = Probe(made);
    EXPECT_NE(probe.find("TYPE=swap"), std::string::npos) << probe;
    EXPECT_NE(probe.find("VERSION=1"), std::string::npos) << probe;
    // The last page number again: 32687, 32688 and, with minimize, 1.
    EXPECT_EQ(le::get32(disk.sector(0) + 1028), c.expectedPages - 1);
  }
}

}  // namespace
