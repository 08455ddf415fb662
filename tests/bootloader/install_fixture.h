// Set-up shared by the installation tests: disk 1 an image whose partition
// at sector 63 is drive C: (an image drive), BIOS drive 0x80, and a work
// folder of rescue files in a host folder (drive Z:).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bootloader/loader_mbr.h"
#include "bootloader/rescue_boot.h"
#include "library/endian.h"
#include "platform/fryzo/fryzo_control.h"
#include "platform/win32/win32.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"

namespace installtest {

inline std::string Slurp(const std::string& path) {
  return stvtest::read_bytes(path, 0, std::filesystem::file_size(path));
}

class InstallTest : public ::testing::Test {
 public:
  // Makes the boot disk with `fs` at sector 63 and a work folder holding
  // kernel.dat, ramdisk.dat and kestrow.sys with these bytes.
  void MakeBootDisk(uint64_t bytes, const stvtest::FsSpec& fs, const std::string& kernel,
                    const std::string& ramdisk, const std::string& boot_manager) {
    fryzo::reset_settings();
    disk = stvtest::make_disk(dir.file("disk1.img"), bytes, {{.start = 63, .fs = fs}});
    kind = fs.kind;
    fryzo::set_drive(disk.path, {.bios_drive = 0x80});
    fryzo::set_volume(disk.path, 63, {.letter = 'C'});
    setenv("STAVEMARK_DRIVES", ("C=" + dir.file("stage") + ",fixed,image=" + disk.path + "@63").c_str(), 1);
    std::filesystem::create_directories(dir.file("work"));
    Put("kernel.dat", kernel);
    Put("ramdisk.dat", ramdisk);
    Put("kestrow.sys", boot_manager);
    record.work_directory = win32::Utf8ToWide("Z:" + dir.file("work"));
    record.kernel_name = u"kernel.dat";
    record.ramdisk_name = u"ramdisk.dat";
    mbr_before = Mbr();
    table_before = stvtest::sfdisk_dump(disk.path);
  }
  void TearDown() override {
    session.reset();
    unsetenv("STAVEMARK_DRIVES");
    fryzo::reset_settings();
  }

  void Put(const std::string& name, const std::string& bytes) {
    std::FILE* f = std::fopen(dir.file("work/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  void Open() { session = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk.path}); }
  uint32_t Install() {
    if (!session) Open();
    return install_rescue_boot(record);
  }
  std::string Mbr() { return stvtest::read_bytes(disk.path, 0, 512); }
  // Writes foreign bytes into the loader block of the installed master boot
  // record, with its sum kept right, as another tool might; answers the sector.
  std::string PlantForeignBlockBytes() {
    std::string mbr = Mbr();
    auto* m = reinterpret_cast<uint8_t*>(mbr.data());
    le::put32(m + 430, 0x01020304);
    m[437] = 0;
    m[437] = static_cast<uint8_t>(0x100 - byte_sum8(m + 426, 14));
    stvtest::write_bytes(disk.path, 0, mbr);
    return mbr;
  }
  std::string FatFile(const std::string& path) { return stvtest::read_file(disk.volume(1), kind, path); }

  stvtest::TempDir dir;
  stvtest::DiskImage disk;
  stvtest::FsKind kind = stvtest::FsKind::Fat16;
  rescue_boot_installer record;
  std::unique_ptr<sessiontest::Session> session;
  std::string mbr_before, table_before;
};

}  // namespace installtest
