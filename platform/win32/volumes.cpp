// volumes.cpp --- drive queries over the drive map and statvfs
#include "platform/win32/volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>

#include "platform/win32/codepage.h"
#include "platform/win32/image_drive.h"
#include "platform/win32/last_error.h"

using namespace win32;

namespace {

// Answers questions about drives by mapping a Windows path to its drive and host folder, then
// taking the figures from the drive map, from statvfs or, in the cluster query, from a drive
// image's FAT. The calls that take a path run MapPath first and go no further if it fails. The
// narrow forms lean on the wide ones, so the rules stay in one place.
struct Space {
  uint64_t total, free, avail;
};

bool SpaceOf(const MappedPath& m, Space* s) {
  struct statvfs v;
  if (statvfs(m.host.c_str(), &v) != 0) return FailFromErrno();
  // Block counts are in units of f_frsize; widening before the multiplication keeps the product in
  // 64 bits.
  s->total = static_cast<uint64_t>(v.f_blocks) * v.f_frsize;
  s->free = static_cast<uint64_t>(v.f_bfree) * v.f_frsize;
  s->avail = static_cast<uint64_t>(v.f_bavail) * v.f_frsize;
  // UINT64_MAX stands for no quota. With a quota of 100, 30 used and 50 available on the host, 70
  // are left and avail stays 50; use beyond the quota gives 0 instead of wrapping round.
  if (m.drive.quota != UINT64_MAX) {
    uint64_t used = QuotaUsed(m.drive.letter);
    uint64_t left = m.drive.quota > used ? m.drive.quota - used : 0;
    s->total = std::min(s->total, m.drive.quota);
    s->free = std::min(s->free, left);
    s->avail = std::min(s->avail, left);
  }
  return true;
}

// Tests the trailing separator alone, so callers pair it with isRoot.
bool RootLike(const std::u16string& path) {
  return !path.empty() && (path.back() == u'\\' || path.back() == u'/');
}

}  // namespace

DWORD GetLogicalDrives() {
  DWORD mask = 0;
  // C: sets bit 2, which adds 4 to the mask.
  for (const Drive& d : LetteredDrives()) mask |= 1u << (d.letter - 'A');
  SetLastError(ERROR_SUCCESS);
  return mask;
}

// Each root ends in a null and one more closes the list: "C:\" and "Z:\" return 8 and need a
// capacity of 9. A short buffer is left untouched and the needed size, closing null included, is
// returned, so a result above the capacity means nothing was copied.
DWORD GetLogicalDriveStringsW(DWORD capacity, LPWSTR buffer) {
  std::u16string all;
  for (const Drive& d : LetteredDrives()) {
    all += d.rootName;
    all += u'\0';
  }
  if (all.size() + 1 > capacity) return static_cast<DWORD>(all.size() + 1);
  std::copy(all.begin(), all.end(), buffer);
  buffer[all.size()] = 0;
  return static_cast<DWORD>(all.size());
}

DWORD GetLogicalDriveStringsA(DWORD capacity, LPSTR buffer) {
  WCHAR wide[27 * 4 + 1];
  DWORD n = GetLogicalDriveStringsW(sizeof wide / sizeof wide[0], wide);
  if (n + 1 > capacity) return n + 1;
  // Runs through i == n to copy the closing null too.
  for (DWORD i = 0; i <= n; ++i) buffer[i] = static_cast<char>(wide[i]);
  return n;
}

UINT GetDriveTypeW(LPCWSTR root) {
  std::u16string path = root != nullptr ? root : u"\\";
  MappedPath m;
  if (!MapPath(path, &m, true)) return DRIVE_NO_ROOT_DIR;
  // The length test lets a bare "C:" through without its separator; a share root still needs one.
  if (!m.isRoot || (!RootLike(path) && path.size() != 2)) return DRIVE_NO_ROOT_DIR;
  return m.drive.kind;
}

UINT GetDriveTypeA(LPCSTR root) {
  // The converted string is a temporary that lives until the full expression ends, so the pointer
  // holds for the whole call.
  return GetDriveTypeW(root != nullptr ? AnsiToWide(root).c_str() : nullptr);
}

BOOL GetDiskFreeSpaceW(LPCWSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
  std::u16string path = root != nullptr ? root : u"\\";
  MappedPath m;
  if (!MapPath(path, &m)) return FALSE;
  // Stricter than GetDriveTypeW: "C:" without a separator is refused here.
  if (!m.isRoot || !RootLike(path)) return Fail(ERROR_DIR_NOT_ROOT);
  if (IsImageDrive(m.drive)) {
    // The partition's own clusters, counted in its FAT.
    FatImage fat;
    if (!OpenImage(m.drive, &fat)) return FALSE;
    if (sectorsPerCluster) *sectorsPerCluster = fat.SectorsPerCluster();
    if (bytesPerSector) *bytesPerSector = fat.BytesPerSector();
    if (freeClusters) *freeClusters = fat.FreeClusters();
    if (totalClusters) *totalClusters = fat.ClusterCount();
    return TRUE;
  }
  Space s;
  if (!SpaceOf(m, &s)) return FALSE;
  DWORD bps = m.drive.sectorSize;
  // Aims at clusters of 4096 bytes: 512-byte sectors give 8 per cluster. A sector above 4096 would
  // divide to 0, hence the minimum of 1.
  DWORD spc = std::max<DWORD>(1, 4096 / bps);
  uint64_t cluster = static_cast<uint64_t>(spc) * bps;
  if (sectorsPerCluster) *sectorsPerCluster = spc;
  if (bytesPerSector) *bytesPerSector = bps;
  // Without the cap, 16 TiB in 4096-byte clusters, 2^32 of them, would be cut to 0.
  if (freeClusters) *freeClusters = static_cast<DWORD>(std::min<uint64_t>(s.avail / cluster, 0xFFFFFFFFu));
  if (totalClusters) *totalClusters = static_cast<DWORD>(std::min<uint64_t>(s.total / cluster, 0xFFFFFFFFu));
  return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR root, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD freeClusters, LPDWORD totalClusters) {
  return GetDiskFreeSpaceW(root != nullptr ? AnsiToWide(root).c_str() : nullptr, sectorsPerCluster,
                           bytesPerSector, freeClusters, totalClusters);
}

BOOL GetDiskFreeSpaceExW(LPCWSTR folder, uint64_t* availableToCaller, uint64_t* total,
                         uint64_t* totalFree) {
  MappedPath m;
  // Null means the current folder; no root test follows, so a subfolder will do.
  if (!MapPath(folder != nullptr ? folder : u".", &m)) return FALSE;
  Space s;
  if (!SpaceOf(m, &s)) return FALSE;
  if (availableToCaller) *availableToCaller = s.avail;
  if (total) *total = s.total;
  if (totalFree) *totalFree = s.free;
  return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR folder, uint64_t* availableToCaller, uint64_t* total,
                         uint64_t* totalFree) {
  return GetDiskFreeSpaceExW(folder != nullptr ? AnsiToWide(folder).c_str() : nullptr,
                             availableToCaller, total, totalFree);
}

BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR root, DWORD capacity) {
  if (path == nullptr || root == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  MappedPath m;
  if (!MapPath(path, &m, true)) return FALSE;
  std::u16string in = path, out = m.drive.rootName;
  bool longForm = in.size() >= 4 && in[0] == u'\\' && in[1] == u'\\' && in[2] == u'?';
  // Dropping one of a share's two leading backslashes turns "\\srv\share\" into
  // "\\?\UNC\srv\share\"; a drive root just gets the prefix.
  if (longForm) out = out[0] == u'\\' ? u"\\\\?\\UNC" + out.substr(1) : u"\\\\?\\" + out;
  // The capacity includes the null: "C:\" needs 4.
  if (out.size() + 1 > capacity) return Fail(ERROR_FILENAME_EXCED_RANGE);
  std::copy(out.begin(), out.end(), root);
  root[out.size()] = 0;
  return TRUE;
}
