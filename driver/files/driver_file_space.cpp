// driver_file_space.cpp --- volume files of the archive reader over ring-0 files
#include "driver/files/driver_file_space.h"

#include <algorithm>

#include "driver/framework/status.h"

namespace svx {

namespace {

// The wide text's length.
uint32_t Length(const char16_t* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// folder + name in the driver's heap; null without memory.
char16_t* Join(const char16_t* folder, const char16_t* name) {
  const uint32_t a = folder ? Length(folder) : 0;
  const uint32_t b = Length(name);
  auto* joined = static_cast<char16_t*>(AllocateMemory((a + b + 1) * sizeof(char16_t)));
  if (!joined) return nullptr;
  // A null folder has length 0, so nothing is copied from it. For "C:\" and "a.b" both lengths are
  // 3 and 7 characters are allocated; the second copy takes b + 1 characters to bring the NUL
  // along.
  std::copy(folder, folder + a, joined);
  std::copy(name, name + b + 1, joined + a);
  return joined;
}

}  // namespace

DriverFileStream::~DriverFileStream() { delete file_; }

uint32_t DriverFileStream::Open(const char16_t* name) {
  file_ = Create<SectorFile>();
  if (!file_) return kErrNotEnoughMemory;
  // MapOpenParameters turns these into mode 0, share 0x40 and action 1. SectorFile::Open puts 15
  // in place of the options.
  const OpenParameters p{.access = 1, .share = 3, .disposition = 2, .attributes = 1, .options = 0};
  return file_->Open(name, p, kBufferSize);
}

void DriverFileStream::read(void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  // A failure left in status makes later reads deliver no bytes.
  if (status != status_ok || !file_) return;
  uint64_t size = 0;
  file_->GetSize(&size);
  const uint64_t at = file_->Tell();
  if (at >= size) return;
  // SectorFile pads its buffer with zeros past the end of the file and would count them as read,
  // so the count is cut here: with size 1000, position 900 and count 200, 100 bytes are read.
  count = static_cast<uint32_t>(std::min<uint64_t>(count, size - at));
  if (file_->ReadAt(at, buffer, count, done) != kOk) {
    *done = 0;
    status = status_read_failure;
  }
}

uint64_t DriverFileStream::SeekTo(int64_t base, int64_t distance) {
  if (status != status_ok || !file_) return 0;
  const int64_t target = base + distance;
  uint32_t done;
  // A read of length 0 loads no block and only sets the file's position; it fails for a target
  // above 4 GiB. A target past the file's end is accepted, and the next read there gives 0 bytes.
  if (target < 0 || (distance > 0 && target < base) ||
      file_->ReadAt(static_cast<uint64_t>(target), nullptr, 0, &done) != kOk) {
    status = status_seek_failure;
    return 0;
  }
  return static_cast<uint64_t>(target);
}

uint64_t DriverFileStream::seek_set(uint64_t position) {
  // A larger position would turn negative in the cast below.
  if (position > static_cast<uint64_t>(INT64_MAX)) {
    status = status_seek_failure;
    return 0;
  }
  return SeekTo(0, static_cast<int64_t>(position));
}

uint64_t DriverFileStream::seek_cur(int64_t distance) {
  return SeekTo(file_ ? static_cast<int64_t>(file_->Tell()) : 0, distance);
}

uint64_t DriverFileStream::seek_end(int64_t distance) { return SeekTo(static_cast<int64_t>(size()), distance); }

uint64_t DriverFileStream::size() {
  uint64_t size = 0;
  if (file_) file_->GetSize(&size);
  return size;
}

ri_file* DriverFileSpace::open_read(const char16_t* name) {
  if (!name) {
    status = status_not_found;
    return nullptr;
  }
  char16_t* full = Join(folder_.Wide(), name);
  auto* stream = full ? Create<DriverFileStream>() : nullptr;
  if (!stream) {
    FreeMemory(full);
    status = status_no_memory;
    return nullptr;
  }
  const uint32_t r = stream->Open(full);
  // The path is needed only during the open, because Ring0File keeps its own narrow copy of the
  // name.
  FreeMemory(full);
  if (r != kOk) {
    delete stream;
    // Only lack of memory stays distinct; other errors of the open, a failed first block read
    // included, are reported as not found.
    status = r == kErrNotEnoughMemory ? status_no_memory : status_not_found;
    return nullptr;
  }
  status = status_ok;
  return stream;
}

ri_dir* DriverFileSpace::open_dir(const char16_t*) {
  auto* space = Create<DriverFileSpace>(folder_.Wide());
  status = space ? status_ok : status_no_memory;
  return space;
}

ri_dir* DriverFileSpace::open_path(const char16_t** path) {
  if (!path || !*path) {
    status = status_not_found;
    return nullptr;
  }
  // Ends up just past the last separator: "C:\a\b.rar" gives the folder "C:\a\" of length 5 and
  // leaves "b.rar". Without a separator the folder is empty and the path does not move.
  const char16_t* last = *path;
  for (const char16_t* p = *path; *p; ++p)
    if (*p == u'\\' || *p == u'/') last = p + 1;
  const auto folderLength = static_cast<uint32_t>(last - *path);
  auto* folder = static_cast<char16_t*>(AllocateMemory((folderLength + 1) * sizeof(char16_t)));
  DriverFileSpace* space = folder ? Create<DriverFileSpace>() : nullptr;
  if (!space) {
    FreeMemory(folder);
    status = status_no_memory;
    return nullptr;
  }
  std::copy(*path, last, folder);
  folder[folderLength] = 0;
  // Names below this space are joined to its own folder first.
  char16_t* joined = Join(folder_.Wide(), folder);
  FreeMemory(folder);
  if (!joined) {
    delete space;
    status = status_no_memory;
    return nullptr;
  }
  // The space now owns the joined text, so it is not freed here. The caller's path moves only
  // after this point, so the failures above leave it as it was.
  space->folder_.AdoptWide(joined);
  *path = last;
  status = status_ok;
  return space;
}

void DriverFileSpace::free_space(uint64_t* total, uint64_t* free, uint64_t* available) {
  *total = *free = *available = 0;
  status = status_not_supported;
}

}  // namespace svx
