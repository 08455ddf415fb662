// Volume files target. Input: byte 0 gives the number of volume files (bits
// 0-2, plus one) and the one the user picks (bits 3-5); then one u32 size per
// volume but the last, then the volumes' bytes, the last taking the rest.
// They are written as img1.vkz .. img<N-1>.vkz and img.vkz, opened through the
// multi-file volume reader and walked as an archive. Oracle: the sanitizers'.
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "host/win32_dir.h"
#include "library/endian.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/fuzz/reader_walk.h"
#include "tests/support/temp_dir.h"

namespace stvfuzz {

namespace {

std::string VolumeName(uint32_t k, uint32_t n) {
  return k == n ? "img" : "img" + std::to_string(k);
}

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

void FuzzVolumeFiles(const uint8_t* data, size_t size) {
  // One folder per process, emptied between inputs.
  static stvtest::TempDir dir;
  static uint32_t written = 0;
  for (uint32_t k = 1; k <= written; ++k) std::remove(dir.file(VolumeName(k, written) + ".vkz").c_str());
  written = 0;
  if (size == 0) return;
  const uint32_t n = (data[0] & 7) + 1;
  const uint32_t chosen = std::min<uint32_t>(((data[0] >> 3) & 7) + 1, n);
  if (size < 1 + size_t{4} * (n - 1)) return;
  // The bytes after the size table, cut by the sizes (clipped to what is there).
  size_t from = 1 + size_t{4} * (n - 1);
  for (uint32_t k = 1; k <= n; ++k) {
    size_t length = size - from;
    if (k < n) length = std::min<size_t>(le::get32(data + 1 + 4 * (k - 1)), length);
    std::ofstream(dir.file(VolumeName(k, n) + ".vkz"), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + from), static_cast<std::streamsize>(length));
    from += length;
    written = k;
  }
  const std::u16string prefix = U16(dir.file(VolumeName(chosen, n)));
  backupmedia::MultiFileArchiveReader* volumes =
      backupmedia::OpenArchiveReader(get_current_dir(), prefix.c_str(), u".vkz", nullptr);
  if (!volumes) return;
  std::unique_ptr<volcore::BackupImageReaderImp> reader(volcore::CreateBackupImageReader(volumes));
  if (reader) WalkReader(*reader);
}

}  // namespace stvfuzz
