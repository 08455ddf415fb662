// Drives of the fryzo stand-in: which are listed, opening them safely, sector I/O.
//
// Notes: the safety rule lives in open_drive, the one place a drive is opened:
// under STAVEMARK_TEST nothing but a regular file or a whole loop device gets
// through, so no test can reach a real disk of the machine it runs on.
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <unicode/ustring.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "library/endian.h"
#include "platform/fryzo/state.h"
#include "platform/fryzo/sys_text.h"

namespace fryzo {
namespace {

constexpr unsigned kLoopMajor = 7;

bool under_test() {
  const char* t = std::getenv("STAVEMARK_TEST");
  return t && *t;
}

// A /sys value without the spaces some pad it with (a disk's model).
std::string sys_value(const std::string& path) {
  std::string text = read_sys(path);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Whole disks of the machine as /sys/block lists them; loop devices only with a backing file.
std::vector<std::string> machine_drives() {
  std::vector<std::string> paths;
  DIR* dir = ::opendir("/sys/block");
  if (!dir) return paths;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name[0] == '.' || name.rfind("ram", 0) == 0 || name.rfind("zram", 0) == 0) continue;
    if (name.rfind("loop", 0) == 0 && sys_value("/sys/block/" + name + "/loop/backing_file").empty()) continue;
    paths.push_back("/dev/" + name);
  }
  ::closedir(dir);
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool pread_all(int fd, uint8_t* buf, uint64_t n, uint64_t off) {
  while (n) {
    ssize_t r = ::pread(fd, buf, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r, n -= r, off += r;
  }
  return true;
}

bool pwrite_all(int fd, const uint8_t* buf, uint64_t n, uint64_t off) {
  while (n) {
    ssize_t r = ::pwrite(fd, buf, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r, n -= r, off += r;
  }
  return true;
}

// Common checks of a transfer: inside the drive, no bad sector.
uint32_t check_range(const Drive& d, uint64_t start, uint64_t count) {
  if (start > d.sector_count || count > d.sector_count - start) return SB_ERROR_SECTOR_NOT_FOUND;
  if (start + count > d.real_sectors) return SB_ERROR_SECTOR_NOT_FOUND;
  auto bad = d.settings.bad_sectors.lower_bound(start);
  if (bad != d.settings.bad_sectors.end() && *bad < start + count) return SB_ERROR_CRC;
  return SB_OK;
}

}  // namespace

std::vector<std::string> listed_drive_paths() {
  const char* list = std::getenv("STAVEMARK_DISKS");
  if (!list) {
    // Without a list the machine's disks are the drives, but never in a test run.
    if (under_test() || ::geteuid() != 0) return {};
    return machine_drives();
  }
  std::vector<std::string> paths;
  std::string text = list;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(':', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) paths.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return paths;
}

bool open_drive(const std::string& path, const DriveSettings& settings, Drive& d) {
  d = Drive{};
  d.path = path;
  d.settings = settings;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  bool writable = fd >= 0;
  if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  // A loop device counts only over an image file: one over a real disk is that disk.
  if (ok && under_test())
    ok = S_ISREG(st.st_mode) ||
         (S_ISBLK(st.st_mode) && major(st.st_rdev) == kLoopMajor && loop_over_regular_file(fd));
  if (ok) ok = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  uint64_t bytes = 0;
  if (ok && S_ISBLK(st.st_mode)) {
    int logical = 512;
    ok = ::ioctl(fd, BLKGETSIZE64, &bytes) == 0 && ::ioctl(fd, BLKSSZGET, &logical) == 0 && logical > 0;
    d.sector_size = static_cast<uint32_t>(logical);
    d.block_device = true;
  } else if (ok) {
    bytes = static_cast<uint64_t>(st.st_size);
  }
  if (settings.sector_size) d.sector_size = *settings.sector_size;
  // A sector size the engine cannot hold in a buffer is a broken setting: refuse the drive.
  if (d.sector_size < 128 || d.sector_size > 65536 || (d.sector_size & (d.sector_size - 1))) ok = false;
  if (!ok) {
    ::close(fd);
    return false;
  }
  d.fd = fd;
  identify_backing(d, fd);
  d.writable = writable && !settings.read_only;
  d.real_sectors = bytes / d.sector_size;
  d.sector_count = settings.sector_count.value_or(d.real_sectors);
  return true;
}

void close_drive(Drive& d) {
  if (d.fd >= 0) ::close(d.fd);
  if (d.claim >= 0) ::close(d.claim);
  d.fd = d.claim = -1;
  release_claims(d.loop_claims);
}

void fill_drive_info(const Drive& d, SbDriveInfo& info) {
  const DriveSettings& s = d.settings;
  info.sectorCount = d.sector_count;
  info.heads = s.heads.value_or(255);
  info.sectorsPerTrack = s.sectors_per_track.value_or(63);
  info.bytesPerSector = d.sector_size;
  info.addressKind = s.address_kind;
  info.address1 = s.address1;
  info.address2 = s.address2;
  info.address3 = s.address3;

  std::string model;
  if (s.model) model = *s.model;
  else if (d.block_device) model = sys_value("/sys/block/" + base_name(d.path) + "/device/model");
  if (model.empty() && !s.model) model = d.block_device ? base_name(d.path) : "Disk image " + base_name(d.path);
  std::memset(info.model, 0, sizeof info.model);
  std::memcpy(info.model, model.data(), std::min(model.size(), sizeof info.model - 1));

  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  std::memset(info.deviceName, 0, sizeof info.deviceName);
  u_strFromUTF8Lenient(reinterpret_cast<UChar*>(info.deviceName), 255, &length, d.path.data(),
                       static_cast<int32_t>(d.path.size()), &status);
  info.deviceName[255] = 0;

  info.infoFlags = s.geometry_valid ? SB_INFO_GEOMETRY : 0;
  info.biosDrive = s.bios_drive;
  if (s.bios_drive && info.heads && info.sectorsPerTrack) {
    uint32_t heads = std::min<uint32_t>(info.heads, 256);
    uint32_t spt = std::min<uint32_t>(info.sectorsPerTrack, 63);
    uint64_t cylinders = d.sector_count / (uint64_t(heads) * spt);
    uint32_t last_cylinder = static_cast<uint32_t>(std::min<uint64_t>(cylinders ? cylinders - 1 : 0, 1023));
    if (s.bios_registers) {
      info.infoFlags |= SB_INFO_BIOS_REGISTERS;
      info.biosCX = static_cast<uint16_t>(((last_cylinder & 0xFF) << 8) | ((last_cylinder >> 2) & 0xC0) | spt);
      info.biosDH = static_cast<uint8_t>(heads - 1);
    }
    if (s.bios_extended) {
      // Extension version 3.0 with the fixed-disk subset, then the parameter table.
      info.infoFlags |= SB_INFO_BIOS_EXTENDED;
      uint8_t* p = info.biosParameters;
      p[0] = 0x30;
      le::put16(p + 1, 0x0001);
      le::put16(p + 3, 30);
      le::put16(p + 5, 0x0002);
      le::put32(p + 7, static_cast<uint32_t>(std::min<uint64_t>(cylinders, 0xFFFFFFFF)));
      le::put32(p + 11, heads);
      le::put32(p + 15, spt);
      le::put64(p + 19, d.sector_count);
      le::put16(p + 27, static_cast<uint16_t>(d.sector_size));
      le::put32(p + 29, 0xFFFFFFFF);
    }
  }
}

uint32_t read_sectors(const Drive& d, uint64_t start, uint64_t count, void* buffer) {
  if (uint32_t e = check_range(d, start, count)) return e;
  if (!pread_all(d.fd, static_cast<uint8_t*>(buffer), count * d.sector_size, start * d.sector_size))
    return SB_ERROR_NOT_READY;
  return SB_OK;
}

uint32_t write_sectors(const Drive& d, uint64_t start, uint64_t count, const void* buffer) {
  if (!d.writable) return SB_ERROR_ACCESS_DENIED;
  if (uint32_t e = check_range(d, start, count)) return e;
  if (d.settings.fail_write && d.settings.fail_write(start, count)) return SB_ERROR_CRC;
  if (!pwrite_all(d.fd, static_cast<const uint8_t*>(buffer), count * d.sector_size, start * d.sector_size))
    return SB_ERROR_NOT_READY;
  return SB_OK;
}

uint32_t flush_drive(const Drive& d) {
  // An image file's data is enough; a block device's fsync also empties the
  // disk's own write cache.
  int err = (d.block_device ? ::fsync(d.fd) : ::fdatasync(d.fd)) == 0 ? 0 : errno;
  if (d.settings.fail_flush) {
    if (const int injected = d.settings.fail_flush()) err = injected;
  }
  return err == 0 ? SB_OK : SB_ERROR_NOT_READY;
}

bool reread_partitions(const Drive& d) {
  if (!d.block_device) return true;
  // Through the disk's claim when this library holds it: the kernel refuses
  // anyone else while it lasts.
  if (::ioctl(d.claim >= 0 ? d.claim : d.fd, BLKRRPART) == 0) return true;
  // A device without partition support has nothing to re-read; busy means a restart.
  return errno != EBUSY;
}

}  // namespace fryzo
