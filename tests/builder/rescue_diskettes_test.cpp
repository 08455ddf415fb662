// The diskette set over drive A: (a folder for files, a mkfs.fat diskette
// image as its raw volume), under both Windows flavours: the written set,
// checked by fsck.fat, mtools and a qemu boot; the questions and reports for
// drive states injected through the drive's options.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder/removable_disk.h"
#include "builder/rescue_diskettes.h"
#include "builder/boot_sector_template.h"
#include "library/endian.h"
#include "platform/win32/drive_map.h"
#include "tests/builder/rescue_fixture.h"

namespace {

using rescuetest::DisketteDrive;
using rescuetest::Pattern;
using rescuetest::RescueFiles;
using rescuetest::ScriptedUi;
using rescuetest::Slurp;
using rescuetest::Spit;

// What one 1.44 MB diskette holds, less a cluster's slack for each file.
const std::string kOneDiskette = "quota=" + std::to_string(DisketteDrive::kDisketteBytes - 8 * 512);

std::string JoinParts(const std::vector<std::string>& parts) {
  std::string joined;
  for (const std::string& p : parts) {
    size_t header = le::get32(p.data() + 8) == 1 ? 28 : 20;
    joined += p.substr(header);
  }
  return joined;
}

struct DisketteSet {
  RescueFiles files;
  DisketteDrive drive;
  ScriptedUi ui;
  stvtest::TempDir taken;            // diskettes taken out of the drive
  std::vector<std::string> diskettes;  // their folders, in order

  // Each next-diskette request: the user takes the diskette out (its files
  // and its image) and puts in an empty one.
  void SwapOnRequest() {
    ui.on_report = [this](uint32_t message, const std::string&) {
      if (message == 733) TakeOut();
    };
  }
  void TakeOut() {
    std::string d = taken.file("disk" + std::to_string(diskettes.size() + 1));
    std::filesystem::create_directory(d);
    for (const std::string& name : drive.Files()) {
      std::filesystem::copy_file(drive.folder() + "/" + name, d + "/" + name);
      std::filesystem::remove(drive.folder() + "/" + name);
    }
    std::filesystem::copy_file(drive.image(), d + ".img");
    diskettes.push_back(d);
    win32::QuotaUsed('A') = 0;
  }
  bool Build() { return build_rescue_diskettes(u"A:\\", ui); }
};

// Under both flavours: a set of two diskettes. The first takes the patched
// boot sector, the four rescue files and image1.bin, in that order, and boots
// the boot manager once its files are copied in; the parts rejoin into a FAT
// image holding the kernel and RAM disk.
TEST(RescueDiskettes, WritesABootableSet) {
  DisketteSet set;
  set.files.Put("kernel.dat", Pattern(1600000, 6));
  set.drive.Set(kOneDiskette);
  set.SwapOnRequest();
  std::string own = set.drive.BootSector();
  ASSERT_TRUE(set.Build());
  set.TakeOut();

  EXPECT_EQ(set.ui.Boxes(), std::vector<std::string>{"report info 733 2"});
  std::vector<std::string> copying;
  for (const std::string& l : set.ui.log)
    if (l.rfind("copying ", 0) == 0) copying.push_back(l.substr(8));
  EXPECT_EQ(copying, (std::vector<std::string>{"kestrow.sys", "kestrow.cfg", "ramdisk.exe", "splash.run", "image"}));
  ASSERT_EQ(set.diskettes.size(), 2u);
  std::vector<std::string> first;
  for (const auto& e : std::filesystem::directory_iterator(set.diskettes[0])) first.push_back(e.path().filename());
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::string>{"image1.bin", "kestrow.cfg", "kestrow.sys", "ramdisk.exe", "splash.run"}));
  EXPECT_EQ(std::filesystem::directory_iterator(set.diskettes[1])->path().filename(), "image2.bin");
  for (const char* name : {"kestrow.sys", "kestrow.cfg", "ramdisk.exe", "splash.run"})
    EXPECT_TRUE(Slurp(set.diskettes[0] + "/" + name) == set.files.Get(name)) << name;

  // Boot sector: the template's jump and code, the diskette's own name and
  // parameter block.
  std::string sector = Slurp(set.diskettes[0] + ".img").substr(0, 512);
  const char* tmpl = reinterpret_cast<const char*>(rescue_boot::kBootSectorTemplate);
  EXPECT_EQ(sector.substr(0, 3), std::string(tmpl, 3));
  EXPECT_EQ(sector.substr(3, 59), own.substr(3, 59));
  EXPECT_EQ(sector.substr(62, 448), std::string(tmpl + 62, 448));
  EXPECT_EQ(sector.substr(510), own.substr(510));

  std::string img = set.diskettes[0] + ".img";
  for (const char* name : {"kestrow.sys", "kestrow.cfg", "ramdisk.exe", "splash.run", "image1.bin"})
    stvtest::run_checked({"mcopy", "-i", img, set.diskettes[0] + "/" + name, std::string("::") + name});
  stvtest::RunResult fsck = stvtest::run({"fsck.fat", "-n", img});
  EXPECT_EQ(fsck.exit_code, 0) << fsck.output();
  std::string screen = set.taken.file("screen.txt");
  stvtest::run_checked({"bash", STV_BOOT_SCREEN, img, screen, "KESTROW n=", "fda"});
  EXPECT_NE(Slurp(screen + ".debug").find("KESTROW n=0002"), std::string::npos) << Slurp(screen + ".debug");

  std::string fat = set.taken.file("image.img");
  std::string joined = JoinParts({Slurp(set.diskettes[0] + "/image1.bin"), Slurp(set.diskettes[1] + "/image2.bin")});
  Spit(fat, joined);
  // Progress counts every byte read: the four files and the FAT image.
  uint64_t files = 0;
  for (const char* name : {"kestrow.sys", "kestrow.cfg", "ramdisk.exe", "splash.run"})
    files += set.files.Get(name).size();
  EXPECT_EQ(set.ui.progress, files + joined.size());
  EXPECT_EQ(stvtest::run({"fsck.fat", "-n", fat}).exit_code, 1);  // the blank label only
  for (const char* name : {"kernel.dat", "ramdisk.dat"}) {
    std::string out = set.taken.file(name);
    stvtest::run_checked({"mcopy", "-i", fat, std::string("::") + name, out});
    EXPECT_TRUE(Slurp(out) == set.files.Get(name)) << name;
  }
}

// One drive state at a time: what the user is asked and told, the answer the
// build gives, and whether the diskette's boot sector is left alone.
struct StateCase {
  const char* what;
  std::function<void(DisketteSet&)> setup;
  std::vector<bool> answers;
  std::vector<std::string> boxes;
  bool result;
  bool boot_sector_unchanged;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.what; }

class RescueDisketteStates : public testing::TestWithParam<StateCase> {};

TEST_P(RescueDisketteStates, AsksAndReports) {
  const StateCase& c = GetParam();
  DisketteSet set;
  set.drive.Set(kOneDiskette);
  c.setup(set);
  set.ui.answers.assign(c.answers.begin(), c.answers.end());
  std::string before = Slurp(set.drive.image());
  EXPECT_EQ(set.Build(), c.result);
  EXPECT_EQ(set.ui.Boxes(), c.boxes);
  EXPECT_TRUE(set.ui.answers.empty());
  if (c.boot_sector_unchanged) {
    EXPECT_TRUE(Slurp(set.drive.image()) == before);
  }
  if (c.result) {
    EXPECT_EQ(set.drive.Files().back(), "splash.run");
  }
}

// After the boot sector is written the drive changes to `options`.
void AfterBootSector(DisketteSet& s, const std::string& options) {
  auto stage = std::make_shared<int>(0);
  s.ui.on_event = [&s, options, stage](const std::string& line) {
    if (*stage == 0 && line == "status 1465") *stage = 1;
    if (*stage == 1 && line == "close status") {
      s.drive.Set(options);
      *stage = 2;
    }
  };
}

INSTANTIATE_TEST_SUITE_P(
    States, RescueDisketteStates,
    testing::Values(
        StateCase{"kernel_missing",
                  [](DisketteSet& s) { std::filesystem::remove(s.files.loose() + "/kernel.dat"); },
                  {},
                  {"report error 438 kernel.dat"},
                  false,
                  true},
        StateCase{"not_ready_then_inserted",
                  [](DisketteSet& s) {
                    s.drive.Set("notready");
                    s.ui.on_event = [&s](const std::string& l) {
                      if (l == "ask 728 A:\\") s.drive.Set(kOneDiskette);
                    };
                  },
                  {true},
                  {"ask 728 A:\\"},
                  true,
                  false},
        StateCase{"not_ready_cancelled", [](DisketteSet& s) { s.drive.Set("notready"); }, {false},
                  {"ask 728 A:\\"}, false, true},
        StateCase{"write_protected_cancelled", [](DisketteSet& s) { s.drive.Set("readonly"); }, {false},
                  {"ask 312 A:\\"}, false, true},
        StateCase{"not_ready_at_the_write",
                  [](DisketteSet& s) {
                    s.ui.on_event = [&s](const std::string& l) {
                      if (l == "status 1465") s.drive.Set("notready");
                    };
                  },
                  {false},
                  {"ask 728 A:\\"},
                  false,
                  true},
        StateCase{"unreadable_device", [](DisketteSet& s) { std::filesystem::remove(s.drive.image()); }, {},
                  {"report error 1107"}, false, true},
        StateCase{"write_protected_files",
                  [](DisketteSet& s) { AfterBootSector(s, "readonly"); },
                  {false},
                  {"report error 311 A:\\", "report error 224", "ask 219"},
                  false,
                  false},
        StateCase{"write_protected_files_restarted",
                  [](DisketteSet& s) {
                    AfterBootSector(s, "readonly");
                    s.ui.on_report = [&s](uint32_t m, const std::string&) {
                      if (m == 224) s.drive.Set(kOneDiskette);
                    };
                  },
                  {true},
                  {"report error 311 A:\\", "report error 224", "ask 219"},
                  true,
                  false},
        StateCase{"full_diskette",
                  [](DisketteSet& s) { s.drive.Set("quota=1000"); },
                  {false},
                  {"report error 737", "ask 219"},
                  false,
                  false},
        StateCase{"next_diskette_protected_and_not_created_again",
                  [](DisketteSet& s) {
                    s.files.Put("kernel.dat", Pattern(1600000, 6));
                    s.ui.on_report = [&s](uint32_t m, const std::string&) {
                      if (m == 733) {
                        s.TakeOut();
                        s.drive.Set("readonly");
                      }
                    };
                  },
                  {false},
                  {"report info 733 2", "report error 311 A:\\", "report error 224", "ask 724"},
                  false,
                  false}),
    [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.what); });

// Media that are not FAT12/16 keep their boot sector: the boot code would
// overwrite parameter-block fields of FAT32 (62-89) and NTFS (62-83).
TEST(RescueDiskettes, RefusesMediaOfOtherFileSystems) {
  struct Medium {
    const char* what;
    std::vector<std::string> make;  // the image path is appended
  } media[] = {
      {"FAT32", {"mkfs.fat", "-F", "32", "-C"}},
      {"NTFS", {"mkntfs", "-F", "-f", "-q", "-s", "512"}},
  };
  for (const Medium& m : media) {
    SCOPED_TRACE(m.what);
    DisketteSet set;
    std::filesystem::remove(set.drive.image());
    std::vector<std::string> argv = m.make;
    argv.push_back(set.drive.image());
    if (std::string(m.what) == "FAT32") {
      argv.push_back("40000");
    } else {
      Spit(set.drive.image(), "");
      std::filesystem::resize_file(set.drive.image(), 4 << 20);
    }
    stvtest::run_checked(argv);
    set.drive.Set(kOneDiskette);
    std::string before = rescuetest::Head(set.drive.image(), 1 << 16);
    EXPECT_FALSE(set.Build());
    EXPECT_EQ(set.ui.Boxes(), std::vector<std::string>{"report error 1461"});
    EXPECT_TRUE(rescuetest::Head(set.drive.image(), 1 << 16) == before);
    EXPECT_TRUE(set.drive.Files().empty());
  }
}

// The report chosen for each status of a failed copy.
TEST(RescueDiskettes, BuildErrorReports) {
  struct Case {
    uint8_t status;
    std::vector<std::string> boxes;
  } cases[] = {
      {1, {"report error 1108 kernel.dat"}},  {7, {"report error 1108 kernel.dat"}},
      {13, {"report error 1108 kernel.dat"}}, {3, {"report error 1464 A:\\image2.bin"}},
      {4, {"report error 737"}},              {10, {"report error 437 A:\\image2.bin"}},
      {11, {"report error 309 A:\\"}},        {12, {"report error 311 A:\\", "report error 224"}},
      {2, {"report error 224"}},              {6, {"report error 224"}},
  };
  for (const Case& c : cases) {
    ScriptedUi ui;
    report_build_error(c.status, u"A:\\image2.bin", u"kernel.dat", u"A:\\", ui);
    EXPECT_EQ(ui.Boxes(), c.boxes) << int(c.status);
  }
}

TEST(RescueDiskettes, OffersToFormatADisketteThatHoldsFiles) {
  DisketteSet set;
  set.drive.Set(kOneDiskette);
  Spit(set.drive.folder() + "/old.txt", "x");
  ASSERT_TRUE(set.Build());
  EXPECT_EQ(std::count(set.ui.log.begin(), set.ui.log.end(), "offer format A:\\"), 1);
  auto read = std::find(set.ui.log.begin(), set.ui.log.end(), "status 1105");
  EXPECT_EQ(*(read + 1), "offer format A:\\");
}

}  // namespace

namespace {

// Raw sectors reach the drive named by the path's letter (drive number 1 for
// B: on Windows 9x), and nothing else.
TEST(RemovableDisk, TransfersSectorsOfTheNamedDrive) {
  stvtest::TempDir dir;
  for (const char* name : {"a.img", "b.img"}) {
    Spit(dir.file(name), "");
    std::filesystem::resize_file(dir.file(name), 8 * 512);
  }
  Spit(dir.file("b.img"), Pattern(8 * 512, 3));
  std::string drives = "A=" + dir.path() + ",removable,device=" + dir.file("a.img") + ";B=" + dir.path() +
                       ",removable,device=" + dir.file("b.img") + ";D=" + dir.path() + ",cdrom";
  setenv("STAVEMARK_DRIVES", drives.c_str(), 1);
  uint8_t sector[512];
  ASSERT_EQ(read_boot_sector(u"B:\\", sector), status_ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sector), 512), Pattern(8 * 512, 3).substr(0, 512));
  std::memset(sector, 0xA5, sizeof sector);
  ASSERT_EQ(write_boot_sector(u"A:\\", sector), status_ok);
  EXPECT_EQ(Slurp(dir.file("a.img")), std::string(512, '\xA5') + std::string(7 * 512, '\0'));
  EXPECT_EQ(Slurp(dir.file("b.img")), Pattern(8 * 512, 3));
  removable_disk disk("B:\\");
  uint8_t two[1024];
  EXPECT_TRUE(disk.io(removable_disk::kRead, 6, two, 2));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(two), 1024), Pattern(8 * 512, 3).substr(6 * 512));
  EXPECT_FALSE(disk.io(4, 0, two, 1));
  EXPECT_EQ(disk.status, status_ok);
  // A drive without a raw volume cannot be read.
  EXPECT_EQ(read_boot_sector(u"D:\\", sector), status_read_failure);

  EXPECT_TRUE(is_running_from_cdrom(u"D:\\setup\\stvkit.exe"));
  EXPECT_TRUE(is_running_from_cdrom(u"d:stvkit.exe"));
  EXPECT_FALSE(is_running_from_cdrom(u"A:\\stvkit.exe"));
  EXPECT_FALSE(is_running_from_cdrom(u"stvkit.exe"));
  unsetenv("STAVEMARK_DRIVES");
}

}  // namespace
