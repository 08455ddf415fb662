// install_files.cpp --- the installer's files through the host file layer
#include "bootloader/install_files.h"

#include <memory>
#include <vector>

#include "bootloader/boot_config.h"
#include "bootloader/install_errors.h"
#include "host/win32_dir.h"
#include "platform/fryzo/fryzo.h"
#include "platform/win32/win32.h"

namespace {

// The Win32 code of a host object's failure, or the thread's last error.
uint32_t FailureCode(file_object* object) {
  // Without an object the open or create itself failed, and the shared current directory holds the
  // status. This is a copy, so the conversion below clears only the copy and the source must be
  // reset separately.
  uint8_t status = object != nullptr ? object->status : get_current_dir()->status;
  if (object == nullptr) get_current_dir()->status = 0;
  uint32_t code = win32_error_from_file_error(status);
  if (object != nullptr) object->status = 0;
  return code != 0 ? code : GetLastError();
}

void WriteNew(const std::u16string& path, const void* buffer, uint32_t size) {
  std::unique_ptr<o_file> out(get_current_dir()->create_write(path.c_str()));
  if (!out) throw write_file_exception(FailureCode(nullptr), path);
  uint32_t done = 0;
  out->write(buffer, size, &done);
  // A short write that reports no error is treated as a full disk.
  if (out->status == 0 && done != size) out->status = status_disk_full;
  if (out->status != 0) throw write_file_exception(FailureCode(out.get()), path);
}

}  // namespace

std::u16string drive_root(const std::u16string& path) {
  return path.empty() ? std::u16string() : std::u16string{path[0], u':', u'\\'};
}

void copy_file_chunked(const std::u16string& source, const std::u16string& target) {
  std::unique_ptr<i_file> in(get_current_dir()->open_read(source.c_str()));
  if (!in) throw open_file_exception(FailureCode(nullptr), source);
  std::unique_ptr<o_file> out(get_current_dir()->create_write(target.c_str()));
  if (!out) throw write_file_exception(FailureCode(nullptr), target);
  std::vector<uint8_t> piece(10000);
  for (;;) {
    uint32_t got = 0;
    // A 25000-byte file arrives as 10000, 10000 and 5000 bytes; the next read gives 0 and ends the
    // loop.
    in->read(piece.data(), static_cast<uint32_t>(piece.size()), &got);
    if (in->status != 0) throw read_file_exception(FailureCode(in.get()), source);
    if (got == 0) break;
    uint32_t done = 0;
    out->write(piece.data(), got, &done);
    if (out->status == 0 && done != got) out->status = status_disk_full;
    if (out->status != 0) throw write_file_exception(FailureCode(out.get()), target);
  }
}

uint32_t first_cluster(const std::u16string& path, const void* buffer, uint32_t size, bool want_cluster) {
  // The file must be written first, since only an existing file has a short path and a first
  // cluster. It is written even when no cluster is wanted, and 0 is then returned.
  WriteNew(path, buffer, size);
  if (!want_cluster) return 0;
  const uint32_t cluster = sbGetFirstCluster(short_path(path).c_str());
  // FAT data clusters are numbered from 2, so a lower value means no usable location.
  if (cluster < 2) throw getblock_file_exception(0, path);
  return cluster;
}

void write_text_file(const std::u16string& path, const std::string& text) {
  WriteNew(path, text.data(), static_cast<uint32_t>(text.size()));
}

bool same_directory(const std::u16string& a, const std::u16string& b) {
  std::unique_ptr<i_dir> first(get_current_dir()->open_dir(a.c_str()));
  std::unique_ptr<i_dir> second(get_current_dir()->open_dir(b.c_str()));
  // Clears what a failed open may have left in the shared directory object, so a later failure
  // isn't reported with a stale status.
  get_current_dir()->status = 0;
  // A directory that can't be opened counts as different.
  return first && second && first->relation(second.get()) == 0;
}
