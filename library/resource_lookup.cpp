// resource_lookup.cpp --- loose resource files and the program's resource archive
//
// Notes: loose files are looked up beside the program, not in the current
// directory, so a file planted where the program happens to be started cannot
// replace its catalogue or pictures. On Linux the program file has no
// extension; the archive file is then the program's name with ".dat" added.
#include "library/resource_lookup.h"

#include <memory>
#include <new>
#include <string>

#include "host/win32_dir.h"
#include "library/resource_archive.h"

namespace {

// Finds resources by name, first as loose files in the program's folder, then as members of a ZIP
// archive. The archive is opened by the first lookup that needs it and stays in these two
// pointers, which are set and freed together. load_resource and icu_data_open both go through
// resourceOpener, so replacing that pointer redirects them. Member streams must be deleted before
// close_resource_archive runs, because they read through both objects.
ri_file* archive_input = nullptr;
zip_file* archive = nullptr;

struct ZipOpenFileDeleteDummy {
  ~ZipOpenFileDeleteDummy() { close_resource_archive(); }
} zipOpenFileDeleteDummy;  // closes the archive at program exit

std::u16string widen(const char* name) {
  std::u16string out;
  // The cast prevents sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
  for (const char* p = name; *p; ++p) out.push_back(static_cast<unsigned char>(*p));
  return out;
}

bool open_archive() {
  std::u16string program = program_path();
  if (program.empty()) return false;
  size_t leaf = program.find_last_of(u"\\/:");
  size_t dot = program.find_last_of(u'.');
  // A dot counts as an extension only behind the last separator: "/opt/app.d/tool" gives
  // "/opt/app.d/tool.dat", while "tool.exe" gives "tool.dat".
  std::u16string dat = (dot == std::u16string::npos || (leaf != std::u16string::npos && dot < leaf))
                           ? program + u".dat"
                           : program.substr(0, dot) + u".dat";
  rio_dir* dir = get_current_dir();
  ri_file* input = dir->open_read(dat.c_str());
  if (input == nullptr) input = dir->open_read(program.c_str());
  if (input == nullptr) return false;
  zip_file* zip = new (std::nothrow) zip_file(input);
  if (zip == nullptr) {
    delete input;
    return false;
  }
  archive_input = input;
  // Kept even if no valid archive was found, so later lookups fail in the zip_file instead of
  // opening the input again.
  archive = zip;
  return true;
}

}  // namespace

rio_dir* program_folder() {
  const char16_t* path = program_path();
  if (path == nullptr || path[0] == 0) return nullptr;
  return get_current_dir()->open_path(&path);
}

i_file* (*resourceOpener)(const char* name) = open_resource;

i_file* open_resource(const char* name) {
  std::u16string wide = widen(name);
  if (std::unique_ptr<rio_dir> folder{program_folder()}) {
    if (i_file* loose = folder->open_read(wide.c_str())) return loose;
  }
  return open_archive_member(wide.c_str());
}

i_file* open_archive_member(const char16_t* name) {
  if (archive == nullptr && !open_archive()) return nullptr;
  return archive->open_read(name);
}

void close_resource_archive() {
  delete archive;
  // Cleared pointers make a second call harmless and let a later lookup open the archive anew.
  archive = nullptr;
  delete archive_input;
  archive_input = nullptr;
}

uint8_t* load_resource(const char* name, uint64_t* size) {
  if (size != nullptr) *size = 0;
  std::unique_ptr<i_file> in(resourceOpener(name));
  // The cast also yields null when the opener returned null, so one test covers both cases.
  auto* sized = dynamic_cast<sized_file*>(in.get());
  if (sized == nullptr) return nullptr;
  uint64_t length = sized->size();
  if (length == 0 || length > UINT32_MAX || in->status != status_ok) return nullptr;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length]);
  if (!buffer) return nullptr;
  uint32_t done = 0;
  in->read(buffer.get(), static_cast<uint32_t>(length), &done);
  // All or nothing: a short read frees the buffer and leaves *size at 0. On success the caller
  // owns the array and releases it with delete[].
  if (in->status != status_ok || done != length) return nullptr;
  if (size != nullptr) *size = length;
  return buffer.release();
}

struct icu_data_file {
  i_file* stream;
  bool eof;
  bool error;
};

icu_data_file* icu_data_open(const char* name, const char*) {
  if (name == nullptr || name[0] == 0) return nullptr;
  auto* f = new (std::nothrow) icu_data_file{nullptr, false, false};
  if (f == nullptr) return nullptr;
  f->stream = resourceOpener(name);
  if (f->stream == nullptr) {
    delete f;
    return nullptr;
  }
  return f;
}

void icu_data_close(icu_data_file* file) {
  if (file == nullptr) return;
  delete file->stream;
  delete file;
}

int32_t icu_data_read(icu_data_file* file, void* buffer, int32_t count) {
  if (file == nullptr || count <= 0) return 0;
  uint32_t done = 0;
  file->stream->read(buffer, static_cast<uint32_t>(count), &done);
  if (file->stream->status != status_ok) {
    file->eof = file->error = true;
    return 0;
  }
  // A read that ends exactly at the last byte leaves eof clear; the next one, delivering 0 bytes,
  // sets it.
  if (done < static_cast<uint32_t>(count)) file->eof = true;
  return static_cast<int32_t>(done);
}

int32_t icu_data_size(icu_data_file* file) {
  auto* sized = file != nullptr ? dynamic_cast<sized_file*>(file->stream) : nullptr;
  return sized != nullptr ? static_cast<int32_t>(sized->size()) : 0;
}

bool icu_data_error(icu_data_file* file) { return file == nullptr || file->error; }
