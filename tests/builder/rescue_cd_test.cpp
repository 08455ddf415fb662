// The bootable rescue CD through the stand-in recorder: the captured disc as
// xorriso, fsck.fat, mtools and qemu see it; sizes at the run-out edge; the
// recorder's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "builder/bootable_cd_writer.h"
#include "builder/rescue_cd.h"
#include "library/endian.h"
#include "platform/win32/registry.h"
#include "tests/builder/rescue_fixture.h"
#include "tests/cd/recorder_fixture.h"

namespace {

using rescuetest::Pattern;
using rescuetest::RescueFiles;
using rescuetest::ScriptedUi;
using rescuetest::Slurp;
using rescuetest::Spit;

constexpr size_t kSector = 2048;

// A settings home of its own with the recorder folder registered, the
// stand-in recorder with a blank disc, and the rescue files.
class RescueCd : public testing::Test {
 protected:
  RescueCd() {
    setenv("STAVEMARK_HOME", home_.path().c_str(), 1);
    HKEY k;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Korvane\\CDRecord", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                    nullptr);
    std::u16string value(recorder.folder().text());
    RegSetValueExW(k, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(k);
  }

  std::string Disc() const { return Slurp(recorder.disc()); }
  std::string Sector(const std::string& disc, size_t n) const { return disc.substr(n * kSector, kSector); }
  bool RecorderStarted() const { return !recorder.Get("log").empty(); }
  bool Ejected() const { return recorder.Get("log").find("[-eject]") != std::string::npos; }
  // A plain file opened for the writer.
  si_file* Open(const std::string& path) {
    std::unique_ptr<rio_dir> dir(get_current_dir()->open_dir(rescuetest::Windows(dir_.path()).text()));
    return dir->open_read(FXWString::fromUtf8(path).text());
  }
  std::string Put(const std::string& name, const std::string& bytes) {
    Spit(dir_.file(name), bytes);
    return name;
  }

  stvtest::TempDir home_;
  stvtest::TempDir dir_;
  cdtest::RecorderFolder recorder;
  RescueFiles files;
  ScriptedUi ui;
};

TEST_F(RescueCd, BurnsABootableDisc) {
  files.Put("kernel.dat", Pattern(600000, 6));
  ASSERT_TRUE(build_rescue_cd(u"dev=1,0,0", ui));
  EXPECT_TRUE(ui.Boxes().empty());
  EXPECT_EQ(ui.log, (std::vector<std::string>{"status 1463", "close status"}));
  EXPECT_TRUE(Ejected());

  std::string disc = Disc();
  std::string stub = files.Get("cdboot.sys");
  const auto* pvd = reinterpret_cast<const uint8_t*>(disc.data()) + 16 * kSector;
  uint32_t total = le::get32(pvd + 80);
  uint32_t boot_sectors = static_cast<uint32_t>(stub.size() / kSector);
  EXPECT_EQ(recorder.Get("sessions"), "0 " + std::to_string(total + 63) + "\n");

  // The boot image from sector 23, told its own sector in bytes 12-15.
  std::string boot = disc.substr(23 * kSector, stub.size());
  EXPECT_EQ(le::get32(boot.data() + 12), 23u);
  EXPECT_EQ(boot.substr(0, 12), stub.substr(0, 12));
  EXPECT_TRUE(boot.substr(16) == stub.substr(16));

  stvtest::RunResult torito =
      stvtest::run_checked({"xorriso", "-indev", recorder.disc(), "-report_el_torito", "plain"});
  EXPECT_NE(torito.out.find("El Torito boot img :   1  BIOS  y   none  0x0000  0x00      4          23"),
            std::string::npos)
      << torito.output();
  stvtest::RunResult toc = stvtest::run_checked({"xorriso", "-indev", recorder.disc(), "-toc"});
  EXPECT_NE(toc.output().find(std::to_string(total) + "s"), std::string::npos) << toc.output();

  // The FAT image behind the boot image holds the CD's configuration under
  // the diskettes' name, the start program, the kernel and the RAM disk.
  std::string fat = dir_.file("cd_fat.img");
  Spit(fat, disc.substr((23 + boot_sectors) * kSector, (total - 23 - boot_sectors) * kSector));
  stvtest::RunResult fsck = stvtest::run({"fsck.fat", "-n", fat});
  EXPECT_EQ(fsck.exit_code, 1) << fsck.output();
  EXPECT_NE(fsck.out.find("Label '' stored in boot sector is not valid"), std::string::npos) << fsck.output();
  struct {
    const char* inside;
    const char* source;
  } members[] = {{"KESTROW.CFG", "cdboot.cfg"}, {"SPLASH.RUN", "splash.run"}, {"KERNEL.DAT", "kernel.dat"},
                 {"RAMDISK.DAT", "ramdisk.dat"}};
  std::string listing = stvtest::run_checked({"mdir", "-b", "-i", fat, "::"}).out;
  for (const auto& m : members) {
    std::string out = dir_.file(m.inside);
    stvtest::run_checked({"mcopy", "-i", fat, std::string("::") + m.inside, out});
    EXPECT_TRUE(Slurp(out) == files.Get(m.source)) << m.inside;
  }
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 4) << listing;

  std::string screen = dir_.file("screen.txt");
  stvtest::run_checked({"bash", STV_BOOT_SCREEN, recorder.disc(), screen, "CDBOOT", "cdrom"});
  EXPECT_EQ(Slurp(screen + ".debug"), "CDBOOT 23\n");
}

// Sector 0-22 fields and the run-out at its edge: a 22528-byte boot image with
// a 1 474 560-byte FAT image makes 754 sectors and 63 more; a volume of 200
// sectors is followed by 100, so that 300 reach the disc.
TEST_F(RescueCd, VolumeSizeAndRunOut) {
  struct Case {
    uint64_t boot, fat;
    uint32_t total, on_disc;
  } cases[] = {{22528, 1474560, 754, 754 + 63}, {2048, (200 - 24) * kSector - 5, 200, 300}, {2048, 1, 25, 300},
               {4096, (237 - 25) * kSector, 237, 237 + 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.total);
    std::filesystem::remove(recorder.disc());
    std::filesystem::remove(recorder.state() + "/sessions");
    std::string boot = Put("boot.bin", Pattern(c.boot, 1)), fat = Put("fat.bin", Pattern(c.fat, 2));
    EXPECT_TRUE(BurnBootableCD(recorder.folder(), "dev=1,0,0", Open(boot), Open(fat)));
    EXPECT_EQ(recorder.Get("sessions"), "0 " + std::to_string(c.on_disc) + "\n");
    std::string disc = Disc();
    ASSERT_EQ(disc.size(), c.on_disc * kSector);
    const auto* d = reinterpret_cast<const uint8_t*>(disc.data());
    EXPECT_EQ(le::get32(d + 16 * kSector + 80), c.total);
    // The FAT image's last sector is zero-filled, the run-out all zero.
    uint64_t fat_start = (23 + c.boot / kSector) * kSector;
    EXPECT_TRUE(disc.substr(fat_start, c.fat) == Slurp(dir_.file(fat)));
    EXPECT_EQ(disc.find_first_not_of('\0', fat_start + c.fat), std::string::npos);
  }
}

// Sectors 16-22 byte by byte where xorriso does not look.
TEST_F(RescueCd, HeaderSectors) {
  backupmedia::BootableCDWriter writer(recorder.folder(), "dev=1,0,0");
  std::vector<uint8_t> s;
  writer.BuildHeader(754, &s);
  ASSERT_EQ(s.size(), 23 * kSector);
  auto at = [&](size_t sector) { return s.data() + sector * kSector; };
  EXPECT_EQ(std::find_if(s.begin(), s.begin() + 16 * kSector, [](uint8_t b) { return b != 0; }),
            s.begin() + 16 * kSector);
  // Boot record: the catalog's sector.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(at(17)), 30),
            std::string("\0CD001\1EL TORITO SPECIFICATION", 30));
  EXPECT_EQ(le::get32(at(17) + 71), 22u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(at(18)), 7), std::string("\xFF" "CD001\1", 7));
  // Path tables: the root at 21, little- and big-endian.
  const uint8_t path_l[10] = {1, 0, 21, 0, 0, 0, 1, 0, 0, 0}, path_m[10] = {1, 0, 0, 0, 0, 21, 0, 1, 0, 0};
  EXPECT_EQ(std::memcmp(at(19), path_l, 10), 0);
  EXPECT_EQ(std::memcmp(at(20), path_m, 10), 0);
  EXPECT_EQ(le::get32(at(16) + 140), 19u);
  EXPECT_EQ(at(16)[148 + 3], 20);
  // Root: "." and ".." with the same extent, then nothing.
  EXPECT_EQ(at(21)[0], 34);
  EXPECT_EQ(at(21)[33], 0);
  EXPECT_EQ(std::memcmp(at(21), at(21) + 34, 33), 0);
  EXPECT_EQ(at(21)[34 + 33], 1);
  EXPECT_EQ(at(21)[68], 0);
  EXPECT_EQ(std::memcmp(at(21), at(16) + 156, 34), 0);
  // Catalog: the validation entry's words add up to 0; the initial entry.
  uint16_t sum = 0;
  for (int i = 0; i < 16; ++i) sum = static_cast<uint16_t>(sum + le::get16(at(22) + 2 * i));
  EXPECT_EQ(sum, 0);
  EXPECT_EQ(at(22)[30], 0x55);
  EXPECT_EQ(at(22)[31], 0xAA);
  const uint8_t entry[12] = {0x88, 0, 0, 0, 0, 0, 4, 0, 23, 0, 0, 0};
  EXPECT_EQ(std::memcmp(at(22) + 32, entry, 12), 0);
}

// Every failure answers false; the disc is ejected whenever the recorder was
// asked for anything, and a boot image that is not whole sectors never
// starts it.
TEST_F(RescueCd, RecorderFailures) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    uint64_t boot_size;
    bool starts_recorder;
  } cases[] = {
      {"disc not blank", [&] { recorder.Put("sessions", "0 400\n"); }, 2048, true},
      {"track list fails", [&] { recorder.Put("mode", "fail"); }, 2048, true},
      {"recorder stops early", [&] { recorder.Put("mode", "early"); }, 2048, true},
      {"boot image not whole sectors", [] {}, 3000, false},
      {"empty boot image", [] {}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"log", "mode", "sessions", "disc.img"}) std::filesystem::remove(recorder.state() + "/" + f);
    c.setup();
    std::string boot = Put("boot.bin", Pattern(c.boot_size, 1)), fat = Put("fat.bin", Pattern(300000, 2));
    EXPECT_FALSE(BurnBootableCD(recorder.folder(), "dev=1,0,0", Open(boot), Open(fat)));
    EXPECT_EQ(RecorderStarted(), c.starts_recorder);
    EXPECT_EQ(Ejected(), c.starts_recorder);
  }
}

TEST_F(RescueCd, BuildReportsMissingFilesAndFailedBurns) {
  std::filesystem::remove(files.loose() + "/ramdisk.dat");
  EXPECT_FALSE(build_rescue_cd(u"dev=1,0,0", ui));
  EXPECT_EQ(ui.Boxes(), std::vector<std::string>{"report error 1108 ramdisk.dat"});
  EXPECT_FALSE(RecorderStarted());

  files.Put("ramdisk.dat", "x");
  files.PutMember("cdboot.sys", Pattern(2000, 3));
  ScriptedUi second;
  EXPECT_FALSE(build_rescue_cd(u"dev=1,0,0", second));
  EXPECT_EQ(second.Boxes(), std::vector<std::string>{"report error 1462"});
  EXPECT_FALSE(RecorderStarted());
}

}  // namespace
