// The disk list item: figures and drive letters of the current disk, selection kept.
#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/session/session_fixture.h"
#include "tests/support/windows_flavour.h"
#include "ui/disk_list_item.h"

namespace {

using namespace sessiontest;

TEST(DiskList, ItemShowsSizeSelectionAndLettersOfTheCurrentDisk) {
  const stvtest::WindowsFlavour nt("nt");  // the volumes' current letters, which 9x does not record
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = stvtest::make_disk(dir.file("d.img"), 12 << 20, {
      {.start = 2048, .size = 8192, .type = 0x06},
      {.start = 10240, .size = 4096, .type = 0x06},
      {.start = 14336, .size = 4096, .type = 0x83},
  });
  fryzo::set_volume(disk.path, 2048, {.letter = 'F'});
  fryzo::set_volume(disk.path, 10240, {.letter = 'D'});
  Session session({disk.path});
  engineCommand(31, 1);
  engineCommand(20, 0);  // mark the disk
  engineCommand(29, 2);
  const uintptr_t selected = engineQuery(35);
  ASSERT_NE(selected, 0u);

  DiskListItem item;
  item.letters = FXWString(u"stale");
  collectDriveLetters(item);
  EXPECT_EQ(item.diskIndex, engineQuery(31));
  EXPECT_EQ(item.sectorSize, 512u);
  EXPECT_EQ(item.sectorCount, (12u << 20) / 512);
  EXPECT_EQ(item.sizeUnit, 2);  // 12 MB
  EXPECT_EQ(item.sizeDecimals, 2);  // below 100 in the unit
  EXPECT_TRUE(item.selected);
  // In disk order; the partition without a volume has no letter.
  EXPECT_EQ(item.letters, FXWString(u"F:, D:"));
  // The caller's selection is back.
  EXPECT_EQ(engineQuery(35), selected);
}

}  // namespace
