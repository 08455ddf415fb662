// The default master boot code under qemu: boots the active entry, reports errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/disk/mbr/default_boot_code.h"
#include "tests/support/disk_image.h"

namespace {

// Boots small disk images under qemu and checks what the master boot code does. Image builds the
// disk in order: partition table, boot code in sector 0, then optionally an assembled stub at the
// partition's start. A successful boot is read from qemu's debug output, the error cases from the
// captured screen text.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened yields an empty string, so a missing log fails the comparison.
  s << in.rdbuf();
  return s.str();
}

void WriteAt(const std::string& path, uint64_t offset, const void* data, size_t n) {
  // Opening for input as well keeps the existing image; output alone would truncate it.
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(offset));
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
}

class BootCode : public ::testing::Test {
 protected:
  // An image with one FAT16 entry at 2048 (active or not), our boot code in
  // the MBR and, when `stub`, the test boot sector in the partition.
  std::string Image(bool active, bool stub) {
    const std::string img = dir.file("boot.img");
    stvtest::make_disk(img, 4 << 20, {{.start = 2048, .size = 2048, .type = 0x06, .bootable = active}});
    WriteAt(img, 0, volcore::kDefaultBootCode, sizeof volcore::kDefaultBootCode);
    if (stub) {
      const std::string bin = dir.file("stub.bin");
      stvtest::run_checked({"nasm", "-f", "bin", "-o", bin,
                            std::string(STV_DISKS_TEST_DIR) + "/boot_stub.asm"});
      const std::string code = Slurp(bin);
      // The partition starts at byte 2048 * 512 = 1048576.
      WriteAt(img, 2048 * 512, code.data(), code.size());
    }
    return img;
  }
  std::string Screen(const std::string& img) {
    const std::string out = dir.file("screen.txt");
    stvtest::run_checked({"bash", std::string(STV_DISKS_TEST_DIR) + "/boot_screen.sh",
                          img, out, "Press any key"});
    return Slurp(out);
  }
  stvtest::TempDir dir;
};

TEST_F(BootCode, BootsTheActivePartition) {
  const std::string img = Image(true, true);
  const std::string log = dir.file("debug.txt");
  // Uses run, not run_checked, because isa-debug-exit makes qemu exit with a nonzero status even
  // when the guest succeeds. The timeout ends a boot that hangs.
  stvtest::run({"timeout", "30", "qemu-system-i386", "-display", "none", "-no-reboot",
                "-drive", "file=" + img + ",format=raw,if=ide", "-debugcon", "file:" + log,
                "-device", "isa-debug-exit,iobase=0xf4,iosize=4"});
  EXPECT_EQ(Slurp(log), "OK");
}

TEST_F(BootCode, ReportsMissingAndBadBootSectors) {
  struct Case { bool active; const char* message; };
  for (const Case& c : {Case{false, "MBR Error 1"}, Case{true, "MBR Error 3"}}) {
    // No active entry gives error 1; an active entry without the stub behind it gives error 3.
    const std::string screen = Screen(Image(c.active, false));
    EXPECT_NE(screen.find(std::string(c.message) + "\nPress any key to boot from floppy..."),
              std::string::npos)
        << screen;
  }
}

}  // namespace
