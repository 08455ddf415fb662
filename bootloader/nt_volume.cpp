// nt_volume.cpp --- what the NT-family installation asks of the map file's volume
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bootloader/install_errors.h"
#include "bootloader/nt_install.h"
#include "library/endian.h"
#include "platform/win32/win32.h"

namespace {

// Answers where a file's data lies on disk, in the terms the boot code needs: drive letter,
// cluster size, disk geometry, the sector where cluster 0 starts, and the volume cluster behind a
// file's cluster index. It asks Windows through device controls and reads fields from raw buffers
// at fixed offsets. load_nt_functions must run before cluster_of, which depends on the function
// pointer it stores. Failures are thrown as exceptions, mostly with the Win32 code.
constexpr DWORD kCompressed = 0x800;
constexpr DWORD kEncrypted = 0x4000;
constexpr DWORD kGeometry = 0x00070000;        // IOCTL_DISK_GET_DRIVE_GEOMETRY
constexpr DWORD kPartitionInfo = 0x00074004;   // IOCTL_DISK_GET_PARTITION_INFO
constexpr DWORD kVolumeExtents = 0x00560000;   // IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS
constexpr DWORD kRetrievalPointers = 0x00090073;  // FSCTL_GET_RETRIEVAL_POINTERS
constexpr DWORD kSetCompression = 0x0009C040;     // FSCTL_SET_COMPRESSION
constexpr uint32_t kBufferOverflow = 0x80000005;  // STATUS_BUFFER_OVERFLOW

using NtFsControlFileFn = LONG (*)(HANDLE, HANDLE, void*, void*, void*, ULONG, void*, ULONG, void*, ULONG);
using DecryptFileWFn = BOOL (*)(LPCWSTR, DWORD);

NtFsControlFileFn ntFsControlFile = nullptr;
// Set only after a successful read, so a failed call leaves it empty and the next one asks the
// registry again.
std::u16string bootDir;

// Finds modules already loaded in the process and loads none; null means the module or the export
// is absent.
FARPROC Entry(const char* module, const char* name) {
  HMODULE m = GetModuleHandleA(module);
  return m != nullptr ? GetProcAddress(m, name) : nullptr;
}

}  // namespace

void load_nt_functions() {
  // The three names must exist, or the installation stops here; only the first one's address is
  // kept.
  for (const char* name : {"NtFsControlFile", "NtOpenSymbolicLinkObject", "NtQuerySymbolicLinkObject"})
    if (Entry("ntdll", name) == nullptr) throw func_exception(name);
  ntFsControlFile = reinterpret_cast<NtFsControlFileFn>(reinterpret_cast<void*>(Entry("ntdll", "NtFsControlFile")));
}

std::u16string get_boot_dir() {
  if (!bootDir.empty()) return bootDir;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    throw get_boot_dir_exception();
  // Room for three characters and the terminator, 8 bytes, as in "C:\". A longer value makes the
  // query fail, and one that fills the buffer without a terminator gives length 4 and is refused
  // below.
  char16_t value[4] = {};
  DWORD size = sizeof value;
  DWORD type = 0;
  LONG r = RegQueryValueExW(key, u"BootDir", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  size_t length = 0;
  while (length < 4 && value[length] != 0) ++length;
  // Missing, empty, or longer than a drive root: no boot directory.
  if (r != ERROR_SUCCESS || length == 0 || length > 3) throw get_boot_dir_exception();
  bootDir.assign(value, length);
  return bootDir;
}

// 'C' gives "\\.\C:". Without a trailing backslash this opens the volume itself, not its root
// directory.
std::u16string raw_volume_path(uint16_t letter) {
  return std::u16string(u"\\\\.\\") + static_cast<char16_t>(letter) + u":";
}

uint16_t drive_letter(file_handle& file) {
  const std::u16string& name = file.name();
  char16_t letter = 0;
  if (name.size() >= 2 && name[0] == u'\\' && name[1] == u'\\') return 255;
  // A name without a drive is relative, so the current directory supplies the letter.
  if (name.size() < 2 || name[1] != u':') {
    WCHAR dir[256] = {};
    if (GetCurrentDirectoryW(256, dir) == 0) throw get_cur_dir_exception(GetLastError(), u"");
    letter = dir[0];
  } else {
    letter = name[0];
  }
  // Upper case lets map_source_file compare letters directly: 'c' (99) becomes 'C' (67).
  return (letter >= u'a' && letter <= u'z') ? static_cast<uint16_t>(letter - 32) : letter;
}

uint32_t cluster_size(file_handle& file) {
  // The name must begin with a drive root such as "C:\"; 8 sectors of 512 bytes then give 4096.
  const std::u16string root = file.name().substr(0, 3);
  DWORD per_cluster = 0, bytes = 0, free = 0, total = 0;
  if (!GetDiskFreeSpaceW(root.c_str(), &per_cluster, &bytes, &free, &total))
    throw getblocksize_file_exception(GetLastError(), file.name());
  return per_cluster * bytes;
}

volume_layout_info volume_layout(file_handle& file) {
  volume_layout_info out;
  file_handle volume;
  volume.open(raw_volume_path(drive_letter(file)), GENERIC_READ);
  uint8_t geometry[24] = {};
  DWORD got = 0;
  if (!DeviceIoControl(volume.handle(), kGeometry, nullptr, 0, geometry, sizeof geometry, &got, nullptr))
    throw getgeo_file_exception(GetLastError(), volume.name());
  // In DISK_GEOMETRY the tracks per cylinder, which are the heads, lie at offset 12 and the
  // sectors per track at 16.
  const uint32_t heads = le::get32(geometry + 12);
  const uint32_t sectors = le::get32(geometry + 16);
  // These are the limits of BIOS cylinder-head-sector addressing; sector numbers there have six
  // bits and start at 1.
  if (sectors < 1 || sectors > 63 || heads < 1 || heads > 256) throw extents_more_data_exception(0, volume.name());
  out.heads = static_cast<uint16_t>(heads);
  out.sectors_per_track = static_cast<uint16_t>(sectors);
  // Holds exactly one extent, whose starting byte is at offset 16: 1048576 / 512 gives sector
  // 2048. A volume in several extents ends in ERROR_MORE_DATA and is refused, since one start
  // sector cannot describe it.
  uint8_t extents[32] = {};
  if (DeviceIoControl(volume.handle(), kVolumeExtents, nullptr, 0, extents, sizeof extents, &got, nullptr)) {
    out.partition_start = static_cast<uint32_t>(le::get64(extents + 16) / 512);
  } else if (GetLastError() == ERROR_INVALID_FUNCTION) {
    uint8_t info[32] = {};
    if (!DeviceIoControl(volume.handle(), kPartitionInfo, nullptr, 0, info, sizeof info, &got, nullptr))
      throw getgeo_file_exception(GetLastError(), volume.name());
    out.partition_start = static_cast<uint32_t>(le::get64(info) / 512);
  } else if (GetLastError() == ERROR_MORE_DATA) {
    throw extents_more_data_exception(ERROR_MORE_DATA, volume.name());
  } else {
    throw disk_extents_exception(GetLastError(), volume.name());
  }
  uint8_t boot[512];
  volume.read_exactly(boot, sizeof boot);
  out.data_origin = out.partition_start;
  // NTFS counts clusters from the volume's first sector, so the partition start is already the
  // origin.
  if (std::memcmp(boot + 3, "NTFS    ", 8) != 0) {
    // On FAT the origin is the data area, behind the reserved sectors, the FATs and the root
    // directory. With 1 reserved sector, 2 FATs of 200 and 512 root entries, that adds 1 + 400 +
    // 32 = 433.
    out.data_origin += le::get16(boot + 0x0E);
    // A zero 16-bit FAT size marks FAT32, which keeps a 32-bit size at 0x24 and has no fixed root
    // directory.
    if (le::get16(boot + 0x16) == 0)
      out.data_origin += boot[0x10] * le::get32(boot + 0x24);
    else
      out.data_origin += boot[0x10] * le::get16(boot + 0x16) + (le::get16(boot + 0x11) + 15u) / 16u;
  }
  return out;
}

uint32_t cluster_of(file_handle& file, uint32_t index) {
  uint8_t in[8] = {};
  le::put64(in, index);
  // Room for a single extent, so a fragmented file normally reports a buffer overflow; the extent
  // that was returned is still valid, and the test below accepts it.
  uint8_t out[32] = {};
  uint8_t status_block[16] = {};
  const LONG status = ntFsControlFile != nullptr
                          ? ntFsControlFile(file.handle(), nullptr, nullptr, nullptr, status_block,
                                            kRetrievalPointers, in, sizeof in, out, sizeof out)
                          : -1;
  if (status == 0 || static_cast<uint32_t>(status) == kBufferOverflow) {
    const uint32_t count = le::get32(out);
    const int64_t first = static_cast<int64_t>(le::get64(out + 8));
    const int64_t next = static_cast<int64_t>(le::get64(out + 16));
    const int64_t lcn = static_cast<int64_t>(le::get64(out + 24));
    // The extent may begin before the requested index: with first 8, next 16 and lcn 1000, index
    // 10 is volume cluster 1002.
    if (count != 0 && first <= index && index < next) return static_cast<uint32_t>(lcn + (index - first));
  }
  throw getblock_file_exception(GetLastError(), file.name());
}

bool is_compressed_or_encrypted(file_handle& file) {
  const DWORD attributes = GetFileAttributesW(file.name().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw get_attr_exception(GetLastError(), file.name());
  return (attributes & (kCompressed | kEncrypted)) != 0;
}

// A new file can inherit compression or encryption from its directory, and the boot code reads raw
// clusters, so both are removed before data is written.
void prepare_loader_file(file_handle& file) {
  const DWORD attributes = GetFileAttributesW(file.name().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw get_attr_exception(GetLastError(), file.name());
  if (attributes & kCompressed) {
    uint8_t none[2] = {0, 0};
    DWORD got = 0;
    if (!DeviceIoControl(file.handle(), kSetCompression, none, sizeof none, nullptr, 0, &got, nullptr))
      throw set_compress_exception(GetLastError(), file.name());
  }
  if (attributes & kEncrypted) {
    auto decrypt = reinterpret_cast<DecryptFileWFn>(reinterpret_cast<void*>(Entry("advapi32", "DecryptFileW")));
    if (decrypt == nullptr) throw func_exception("DecryptFileW");
    // The name is copied first because the handle must be closed: DecryptFileW needs exclusive
    // access. Reopening into the same object keeps the caller's file_handle usable.
    const std::u16string name = file.name();
    file.close();
    if (!decrypt(name.c_str(), 0)) throw set_encrypt_exception(GetLastError(), name);
    file.open(name, GENERIC_READ | GENERIC_WRITE);
  }
}

std::u16string make_temp_name() {
  // Six characters no file of the current directory has, as wide mktemp does.
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    // Two underscores and six letters make eight characters without an extension, which fits an
    // 8.3 name. The result is a bare name; callers put the directory in front.
    std::u16string name = u"__";
    for (int i = 0; i < 6; ++i) name += static_cast<char16_t>(u'a' + std::rand() % 26);
    if (GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES) return name;
  }
  return u"__xxxxxx";
}
