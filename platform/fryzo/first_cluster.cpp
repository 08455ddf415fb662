// first_cluster.cpp --- sbGetFirstCluster: a file's first FAT cluster, from its directory entry
#include <string>

#include "platform/fryzo/fryzo.h"
#include "platform/win32/codepage.h"
#include "platform/win32/image_drive.h"

// Widens the OEM path to UTF-16, maps it to an image drive and reads the first cluster from the
// entry found there.
extern "C" uint32_t sbGetFirstCluster(const char* shortPath) {
  if (shortPath == nullptr) return 0;
  int n = MultiByteToWideChar(CP_OEMCP, 0, shortPath, -1, nullptr, 0);
  // The count includes the terminating NUL, so 1 means an empty path and 0 a failed conversion.
  if (n <= 1) return 0;
  std::u16string wide(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_OEMCP, 0, shortPath, -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  win32::MappedPath m;
  win32::FatEntry e;
  if (!win32::MapPath(wide, &m) || !win32::IsImageDrive(m.drive) || !win32::ImageFind(m, &e)) return 0;
  // FAT data clusters start at 2; an empty file's entry holds 0.
  return e.firstCluster >= 2 ? e.firstCluster : 0;
}
