// Dynamic disks and disk overlays, probed from sector 0 before the MBR is read.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/disk/holder.h"
#include "engine/disk/model_refresh.h"
#include "engine/device/overlay.h"
#include "tests/disks/image_disk.h"
#include "tests/support/disk_image.h"

namespace volcore {
namespace {

// Fills a 512-byte sector with a header whose checksum is the plain sum of its bytes, taken while
// the checksum field is still zero. The name adds up to 595 and byte 100 adds 7, so the sum is
// 602, stored with the high byte first as 0, 0, 2, 0x5A. A bad header stores 603.
void PutPrivHead(uint8_t* sector, bool goodSum) {
  std::memset(sector, 0, 512);
  std::memcpy(sector, "PRIVHEAD", 8);
  sector[100] = 7;
  uint32_t sum = 0;
  for (int i = 0; i < 512; ++i) sum += sector[i];
  if (!goodSum) ++sum;
  sector[8] = uint8_t(sum >> 24);
  sector[9] = uint8_t(sum >> 16);
  sector[10] = uint8_t(sum >> 8);
  sector[11] = uint8_t(sum);
}

int CountPartitions(stddisk* d) {
  int n = 0;
  for (holder* h = d->holders.first; h; h = h->next) n += h->isPartition();
  return n;
}

TEST(Overlay, ProbeCases) {
  enum Head { kNone, kAtEnd, kAtSix, kBadSum };
  struct Case { const char* name; uint8_t type; Head head; uint8_t overlay; int partitions; };
  // Type 0x42 counts as dynamic only together with a valid header, and a valid header does nothing
  // for type 0x06. Type 0x54 is enough alone. A detected disk must show no partitions.
  const Case cases[] = {
      {"dynamic, header at the end", 0x42, kAtEnd, 0x42, 0},
      {"dynamic, header at sector 6", 0x42, kAtSix, 0x42, 0},
      {"0x42 without header", 0x42, kNone, 0, 1},
      {"header with a bad checksum", 0x42, kBadSum, 0, 1},
      {"Ontrack", 0x54, kNone, 0x54, 0},
      {"ordinary", 0x06, kAtEnd, 0, 1},
  };
  for (const Case& c : cases) {
    stvtest::TempDir dir;
    const std::string img = dir.file("d.img");
    stvtest::make_disk(img, 2 << 20, {{.start = 2048, .size = 1024, .type = c.type}});
    disktest::OneDiskComputer m(img);
    // The header goes into the bytes in memory, which the refresh reads, so no save is needed. The
    // bad one sits in the last sector too, so the checksum is the sole difference.
    if (c.head == kAtEnd || c.head == kBadSum) PutPrivHead(m.disk->sector(m.disk->lastSector), c.head == kAtEnd);
    if (c.head == kAtSix) PutPrivHead(m.disk->sector(6), true);
    ASSERT_TRUE(refreshModel(m.computer, 0, nullptr));
    EXPECT_EQ(m.disk->overlayType(), c.overlay) << c.name;
    EXPECT_EQ(CountPartitions(m.disk), c.partitions) << c.name;
  }
}

TEST(Overlay, EzDriveReadsSectorOneAsSectorZero) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 2 << 20, {{.start = 2048, .size = 1024, .type = 0x83}});
  disktest::OneDiskComputer m(img);
  // Sector 1 takes the real table; sector 0 shows the overlay.
  std::memcpy(m.disk->sector(1), m.disk->sector(0), 512);
  // Must follow the copy, or sector 1 would carry the overlay type as well.
  m.disk->sector(0)[446 + 4] = 0x55;
  ASSERT_TRUE(refreshModel(m.computer, 0, nullptr));
  EXPECT_EQ(m.disk->overlayType(), 0);
  EXPECT_TRUE(m.disk->hasOverlay());
  EXPECT_EQ(CountPartitions(m.disk), 1);
  uint8_t buf[512];
  // Transfer applies the redirection: asked for sector 0 it returns sector 1, with type 0x83
  // instead of 0x55.
  ASSERT_TRUE(m.disk->Transfer(kTransferRead, 0, buf, 1, transferScratch()));
  EXPECT_EQ(buf[446 + 4], 0x83);
}

TEST(Overlay, LargeSectorsAreNeverSpecial) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_image(img, 1 << 20);
  disktest::ImageDisk disk(img, 4096);
  // The same type byte that marks the 512-byte Ontrack disk above; with 4096-byte sectors it must
  // be ignored.
  disk.sector(0)[450] = 0x54;
  EXPECT_EQ(detectSpecialDisk(&disk), 0);
}

}  // namespace
}  // namespace volcore
