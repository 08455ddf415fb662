// The rescue boot sector, booted in qemu from FAT images the builder made: it
// finds KESTROW.SYS and enters it with the documented stack, or shows its
// message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/fat_image_builder.h"
#include "host/win32_dir.h"
#include "tests/builder/rescue_fixture.h"

namespace {

using rescuetest::Pattern;
using rescuetest::Slurp;
using rescuetest::Spit;

struct BootCase {
  const char* what;
  const char* drive;          // qemu drive kind
  std::string kestrow;        // the boot manager's bytes; empty: no such file
  uint64_t pad;               // a last file that brings the image to its size
  uint32_t total_sectors;     // 0: whatever the files make
  const char* expect;         // on the debug port, or else on the screen
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.what; }

class RescueBoot : public testing::TestWithParam<BootCase> {};

// Files: a 3000-byte readme (clusters 2-7), then KESTROW.SYS (cluster 8),
// then the padding; in a folder, since the builder reads real files here.
TEST_P(RescueBoot, FindsTheBootManagerOrSaysSo) {
  const BootCase& c = GetParam();
  stvtest::TempDir dir;
  Spit(dir.file("readme.txt"), Pattern(3000));
  if (!c.kestrow.empty()) Spit(dir.file("kestrow.sys"), c.kestrow);
  Spit(dir.file("pad.bin"), Pattern(c.pad, 2));
  std::unique_ptr<rio_dir> folder(get_current_dir()->open_dir(rescuetest::Windows(dir.path()).text()));
  ASSERT_NE(folder, nullptr);
  FATImageBuilder image(2);
  image.AddFile(folder->open_read(u"readme.txt"), u"readme.txt");
  if (!c.kestrow.empty()) image.AddFile(folder->open_read(u"kestrow.sys"), u"kestrow.sys");
  image.AddFile(folder->open_read(u"pad.bin"), u"pad.bin");
  if (c.total_sectors != 0) {
    ASSERT_EQ(image.size(), c.total_sectors * 512ull);
  }
  std::string bytes;
  std::vector<char> buf(65536);
  for (uint32_t done = 1; done != 0;) {
    image.read(buf.data(), static_cast<uint32_t>(buf.size()), &done);
    bytes.append(buf.data(), done);
  }
  ASSERT_EQ(image.status, status_ok);
  std::string img = dir.file("boot.img");
  Spit(img, bytes);

  std::string screen = dir.file("screen.txt");
  bool found = std::string(c.expect).rfind("KESTROW", 0) == 0;
  stvtest::run_checked({"bash", STV_BOOT_SCREEN, img, screen, found ? "KESTROW n=" : "press any key", c.drive});
  if (found) {
    EXPECT_NE(Slurp(screen + ".debug").find(c.expect), std::string::npos) << Slurp(screen + ".debug");
  } else {
    EXPECT_NE(Slurp(screen).find(c.expect), std::string::npos) << Slurp(screen);
    EXPECT_EQ(Slurp(screen + ".debug"), "");
  }
}

std::string Stub() { return Slurp(STV_KESTROW_STUB); }
std::string NotAStub() {
  std::string s = Slurp(STV_KESTROW_STUB);
  s[0] = static_cast<char>(0x90);
  return s;
}

// A diskette image is exactly 2880 sectors: 2860 one-sector clusters, 9 FAT
// sectors twice, one root sector, the boot sector. Data starts at sector 20,
// hexadecimal 14; the hard-disk image is FAT16 (5007 clusters), whose two
// 20-sector FATs put it at 42 (2A).
INSTANTIATE_TEST_SUITE_P(
    Images, RescueBoot,
    testing::Values(
        BootCase{"diskette", "fda", Stub(), (2860 - 7) * 512ull, 2880, "KESTROW n=0008 data=00000014\n"},
        BootCase{"hard_disk", "hda", Stub(), 5000 * 512ull, 0, "KESTROW n=0008 data=0000002A\n"},
        BootCase{"no_boot_manager", "fda", "", 100, 0, "Non-system disk, press any key..."},
        BootCase{"wrong_signature", "hda", NotAStub(), 100, 0, "Non-system disk, press any key..."}),
    [](const testing::TestParamInfo<BootCase>& info) { return std::string(info.param.what); });

}  // namespace
