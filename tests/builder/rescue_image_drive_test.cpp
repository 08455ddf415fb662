// The diskette set onto drive A: that is a 1.44 MB diskette image made by
// mkfs.fat (image=PATH@0): what the drive lists is the image's root, each
// diskette is filled to its last cluster, and a filler left by a build that
// was ended half-way is gone after the next one. Checked with mtools and
// fsck.fat.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "builder/rescue_diskettes.h"
#include "library/endian.h"
#include "platform/win32/fat_image.h"
#include "tests/builder/rescue_fixture.h"
#include "tests/support/file_system.h"

namespace {

using rescuetest::Pattern;
using rescuetest::RescueFiles;
using rescuetest::ScriptedUi;
using rescuetest::Slurp;
using rescuetest::Spit;

// Drive A: over a diskette image; its staging folder is never emptied, as
// nobody empties it when a real diskette is changed.
class ImageDiskette {
 public:
  ImageDiskette() {
    std::filesystem::create_directory(stage());
    Format();
    setenv("STAVEMARK_DRIVES", ("A=" + stage() + ",removable,image=" + image() + "@0").c_str(), 1);
  }
  ~ImageDiskette() { unsetenv("STAVEMARK_DRIVES"); }

  std::string stage() const { return dir_.file("a"); }
  std::string image() const { return dir_.file("a.img"); }
  void Format() const {
    std::filesystem::remove(image());
    stvtest::run_checked({"mkfs.fat", "-C", "-n", "RESCUE", image(), "1440"});
  }
  void Put(const std::string& name, const std::string& bytes) const {
    const std::string local = dir_.file("put.tmp");
    Spit(local, bytes);
    stvtest::run_checked({"mcopy", "-i", image(), local, "::" + name});
  }
  // Takes the diskette out (its image is kept under `name`) and puts a
  // freshly formatted one in.
  std::string Swap(const std::string& name) const {
    const std::string kept = dir_.file(name);
    std::filesystem::copy_file(image(), kept);
    Format();
    return kept;
  }

 private:
  stvtest::TempDir dir_;
};

// What mtools says of a diskette image: its root's names, its free bytes, a file.
std::vector<std::string> RootNames(const std::string& image) {
  return stvtest::list_folder(stvtest::Volume{.image = image}, stvtest::FsKind::Fat12, "");
}
uint64_t FreeBytes(const std::string& image) {
  stvtest::RunResult r = stvtest::run({"mdir", "-i", image, "::"});
  const size_t at = r.out.find("bytes free");
  if (at == std::string::npos) return UINT64_MAX;
  const size_t line = r.out.rfind('\n', at);
  std::string digits;
  for (size_t i = line + 1; i < at; ++i)
    if (r.out[i] >= '0' && r.out[i] <= '9') digits += r.out[i];
  return digits.empty() ? UINT64_MAX : std::stoull(digits);
}
std::string Take(const std::string& image, const std::string& name) {
  return stvtest::read_file(stvtest::Volume{.image = image}, stvtest::FsKind::Fat12, name);
}
void ExpectClean(const std::string& image) {
  stvtest::RunResult fsck = stvtest::run({"fsck.fat", "-n", image});
  EXPECT_EQ(fsck.exit_code, 0) << image << "\n" << fsck.output();
}
uint32_t PayloadOf(const std::string& part) { return le::get32(part.data() + 12); }

struct Build {
  RescueFiles files;
  ImageDiskette drive;
  ScriptedUi ui;
  stvtest::TempDir taken;
  std::vector<std::string> diskettes;  // images of the diskettes taken out, in order
  // Each next-diskette request: the diskette goes, and `next` (when set)
  // prepares the one that comes in.
  std::function<void(size_t number)> next;

  Build() {
    ui.on_report = [this](uint32_t message, const std::string&) {
      if (message != 733) return;
      diskettes.push_back(drive.Swap("disk" + std::to_string(diskettes.size() + 1) + ".img"));
      if (next) next(diskettes.size() + 1);
    };
  }
  bool Run() {
    bool ok = build_rescue_diskettes(u"A:\\", ui);
    diskettes.push_back(drive.Swap("disk" + std::to_string(diskettes.size() + 1) + ".img"));
    return ok;
  }
  // The parts of the set, joined, as the RAM-disk loader joins them.
  std::string Joined() {
    std::string joined;
    for (size_t i = 0; i < diskettes.size(); ++i) {
      const std::string part = Take(diskettes[i], "image" + std::to_string(i + 1) + ".bin");
      joined += part.substr(i == 0 ? 28 : 20, PayloadOf(part));
    }
    return joined;
  }
  void ExpectKernelInside() {
    const std::string fat = taken.file("joined.img");
    Spit(fat, Joined());
    EXPECT_TRUE(Take(fat, "kernel.dat") == files.Get("kernel.dat"));
  }
};

// A set of two: every diskette is fsck-clean and holds only what the set
// puts there; the first is full to its last cluster, not one 32 KiB write
// short of it.
TEST(RescueImageDrive, EachDisketteIsFilledAndClean) {
  Build b;
  b.files.Put("kernel.dat", Pattern(1600000, 6));
  ASSERT_TRUE(b.Run());
  ASSERT_EQ(b.diskettes.size(), 2u);
  EXPECT_EQ(RootNames(b.diskettes[0]),
            (std::vector<std::string>{"image1.bin", "kestrow.cfg", "kestrow.sys", "ramdisk.exe", "splash.run"}));
  EXPECT_EQ(RootNames(b.diskettes[1]), std::vector<std::string>{"image2.bin"});
  EXPECT_LT(FreeBytes(b.diskettes[0]), 512u);
  for (const std::string& d : b.diskettes) ExpectClean(d);
  EXPECT_TRUE(Take(b.diskettes[0], "ramdisk.exe") == b.files.Get("ramdisk.exe"));
  b.ExpectKernelInside();
}

// A second diskette with 20 KB free takes 20 KB of the image, and the set
// goes on on a third.
TEST(RescueImageDrive, DisketteWithLittleRoomTakesWhatFits) {
  Build b;
  b.files.Put("kernel.dat", Pattern(1600000, 6));
  b.next = [&](size_t number) {
    if (number == 2) b.drive.Put("BIG.DAT", std::string(1457664 - 20 * 1024, 'x'));
  };
  ASSERT_TRUE(b.Run());
  ASSERT_EQ(b.diskettes.size(), 3u);
  const std::string second = Take(b.diskettes[1], "image2.bin");
  EXPECT_GE(PayloadOf(second), 20u * 1024 - 512 - 20);
  EXPECT_LT(FreeBytes(b.diskettes[1]), 512u);
  for (const std::string& d : b.diskettes) ExpectClean(d);
  b.ExpectKernelInside();
}

// Whether a diskette counts as holding files is decided by the image's
// root, not by what the staging folder has kept from earlier diskettes.
TEST(RescueImageDrive, FormatIsOfferedForWhatTheImageHolds) {
  struct Case {
    const char* what;
    bool fileInImage;
    bool staleStagingFile;
    bool offered;
  };
  const Case cases[] = {
      {"a 1.4 MB file on the diskette", true, false, true},
      {"stale staging files, empty diskette", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageDiskette drive;
    if (c.fileInImage) drive.Put("BIG.DAT", std::string(1400000, 'b'));
    if (c.staleStagingFile) Spit(drive.stage() + "/image1.bin", "stale");
    ScriptedUi ui;
    offer_format_if_not_empty(u"A:\\", ui);
    EXPECT_EQ(ui.log, c.offered ? std::vector<std::string>{"offer format A:\\"} : std::vector<std::string>{});
  }
}

// A build ended while it grew a file leaves its filler on the diskette:
// before the filler's clusters were joined to the file (the filler owns
// them), or after (they are the file's). The next build removes it either
// way and leaves a clean diskette with the file's bytes intact.
TEST(RescueImageDrive, FillerOfAnEndedBuildIsRemovedByTheNext) {
  for (bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "joined to a file" : "owning its clusters");
    Build b;
    b.drive.Put("KEEP.BIN", Pattern(4096, 9));
    b.drive.Put("STVGRO00.TMP", std::string(32768, '\0'));
    if (joined) {
      // The filler's entry names the second cluster of KEEP.BIN, and its own
      // clusters are free again, as after a join that was not finished.
      win32::FatImage fat;
      ASSERT_TRUE(fat.Open(b.drive.image(), 0));
      win32::FatEntry keep, filler;
      ASSERT_TRUE(fat.Find({u"KEEP.BIN"}, &keep));
      ASSERT_TRUE(fat.Find({u"STVGRO00.TMP"}, &filler));
      for (uint32_t c : fat.Chain(filler.firstCluster)) ASSERT_TRUE(fat.Link(c, 0));
      filler.firstCluster = fat.Chain(keep.firstCluster)[1];
      ASSERT_TRUE(fat.UpdateEntry(filler));
    }
    b.files.Put("kernel.dat", Pattern(200000, 6));
    ASSERT_TRUE(b.Run());
    ASSERT_EQ(b.diskettes.size(), 1u);
    const std::vector<std::string> names = RootNames(b.diskettes[0]);
    EXPECT_EQ(std::count(names.begin(), names.end(), "STVGRO00.TMP"), 0);
    EXPECT_TRUE(Take(b.diskettes[0], "KEEP.BIN") == Pattern(4096, 9));
    ExpectClean(b.diskettes[0]);
    b.ExpectKernelInside();
  }
}

}  // namespace
