// The recorder list from the stand-in recorder's and the real wodim's output.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/cd/recorder_list.h"
#include "tests/cd/recorder_fixture.h"

namespace backupmedia {
namespace {

// Checks how ScanCDRecorders turns recorder output into a list: it runs a bus scan, asks drives
// for their capabilities and keeps those that report writing CD-R. The fixture gives each test its
// own recorder folder and an empty list. A test shapes the answers by putting files into the state
// folder, and reads the log back to see which commands ran. A failing recorder shows as an empty
// list.
class RecorderListTest : public ::testing::Test {
 protected:
  cdtest::RecorderFolder rec;
  CDRecorderList list;
};

TEST_F(RecorderListTest, KeepsTheRecorderThatWritesCdr) {
  list.push_back(CDRecorderInfo());  // emptied first
  ScanCDRecorders(rec.folder(), &list);
  ASSERT_EQ(list.size(), 1u);
  const CDRecorderInfo& r = list.front();
  EXPECT_STREQ(r.device, "dev=1,0,0");
  EXPECT_STREQ(r.vendor, "STAVEFAK");
  EXPECT_STREQ(r.product, "Stand-in CD-RW");
  EXPECT_STREQ(r.revision, "1.0");
  EXPECT_EQ(r.writeSpeed, 5645u);
  // The exact log shows the order, scan before query, and that nothing else was run.
  EXPECT_EQ(rec.Get("log"), "cdrecord [-scanbus]\ncdrecord [dev=1,0,0] [-prcap]\n");
}

TEST_F(RecorderListTest, ColumnsDevicesAndCapabilities) {
  // Six addresses go in and two recorders come out. The vendor at 0,2,0 is not padded to eight
  // characters, which shifts its later columns, and 0,3,0 is an empty slot.
  rec.Put("scanbus.txt",
          "Using libscg version 'schily-0.9'.\n"
          "scsibus0:\n"
          "\t0,0,0\t  0) 'ATA     ' 'ST3500418AS     ' 'CC38' Disk\n"
          "\t0,1,0\t  1) 'PLEXTOR ' 'CD-R   PX-W4012A' '1.03' Removable CD-ROM\n"
          "\t0,2,0\t  2) 'PION' 'DVD-RW  DVR-111D' '1.29' Removable CD-ROM\n"
          "\t0,3,0\t  3) *\n"
          "\t100,200,300\t 4) 'LITE-ON ' 'DVD ROM         ' 'KL0A' Removable CD-ROM\n"
          "\t1,0,0\t 5) 'HL-DT-ST' 'DVDRAM GH24NSD1 ' 'LG00' Removable CD-ROM");  // no final newline
  rec.Put("prcap-0,1,0.txt", "  Does read CD-R media\n  Does write CD-R media\n"
                             "  Current write speed in kB/s: 7056\n");
  // Reports a speed but cannot write CD-R: removed anyway.
  rec.Put("prcap-100,200,300.txt", "  Does read CD-R media\n  Current write speed in kB/s: 1411\n");
  // The write capability alone keeps a drive; with no speed line its writeSpeed is 0.
  rec.Put("prcap-1,0,0.txt", "  Does write CD-R media\n");
  ScanCDRecorders(rec.folder(), &list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list.front().device, "dev=0,1,0");
  EXPECT_STREQ(list.front().vendor, "PLEXTOR");
  // Padding at the end is cut, but the blanks inside the name stay.
  EXPECT_STREQ(list.front().product, "CD-R   PX-W4012A");
  EXPECT_EQ(list.front().writeSpeed, 7056u);
  EXPECT_STREQ(list.back().device, "dev=1,0,0");
  EXPECT_STREQ(list.back().product, "DVDRAM GH24NSD1");
  EXPECT_EQ(list.back().writeSpeed, 0u);
  // The 3-digit device was asked (a 15-character argument), then dropped.
  EXPECT_NE(rec.Get("log").find("[dev=100,200,300] [-prcap]"), std::string::npos);
}

TEST_F(RecorderListTest, BrokenRecorderGivesAnEmptyList) {
  for (const char* mode : {"garbage", "fail"}) {
    SCOPED_TRACE(mode);
    rec.Put("mode", mode);
    ScanCDRecorders(rec.folder(), &list);
    EXPECT_TRUE(list.empty());
  }
}

TEST_F(RecorderListTest, FolderWithoutRecorderGivesAnEmptyList) {
  std::filesystem::remove(rec.bin() + "/cdrecord");
  // This entry must vanish even though there is no cdrecord to run.
  list.push_back(CDRecorderInfo());
  ScanCDRecorders(rec.folder(), &list);
  EXPECT_TRUE(list.empty());
}

// Debian's wodim is a real cdrecord; without a device it lists none.
TEST(RecorderListReal, WodimWithoutDevicesListsNone) {
  if (!std::filesystem::exists("/usr/bin/cdrecord")) GTEST_FAIL() << "wodim is not installed (scripts/setup)";
  CDRecorderList list;
  ScanCDRecorders(FXWString(u"Z:\\usr\\bin"), &list);
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace backupmedia
