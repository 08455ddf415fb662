// driver_file_space.h --- the archive reader's file space and volume streams over ring-0 files
#pragma once

#include <cstdint>

#include "backup/archive/next_volume.h"
#include "driver/files/sector_file.h"
#include "driver/framework/dual_string.h"
#include "driver/framework/memory.h"
#include "host/dir_interfaces.h"

namespace svx {

// One volume file as the reader's stream. Reads end at the file's size.
// Positions answer as host files do: 0 with status 5 on failure.
class DriverFileStream : public ri_file, public HeapObject {
 public:
  using HeapObject::operator delete;
  static constexpr uint32_t kBufferSize = 131072;

  DriverFileStream() = default;
  ~DriverFileStream() override;

  // Opens `name` read-only, sharing reading and writing, existing files only.
  uint32_t Open(const char16_t* name);

  void read(void* buffer, uint32_t count, uint32_t* done) override;
  uint64_t seek_set(uint64_t position) override;
  uint64_t seek_cur(int64_t distance) override;
  uint64_t seek_end(int64_t distance) override;
  void rewind() override { seek_set(0); }
  uint64_t size() override;

  SectorFile* file() const { return file_; }

 private:
  uint64_t SeekTo(int64_t base, int64_t distance);
  SectorFile* file_ = nullptr;
};

// Opens volumes by name for the reader. open_path answers a space for the
// folder and moves the path to its last part; open_read joins the two.
// Everything else of the interface is unsupported (status 14).
class DriverFileSpace : public ri_dir, public HeapObject {
 public:
  using HeapObject::operator delete;

  DriverFileSpace() = default;
  // A space whose names are read below `folder` (ending in '\' or empty).
  explicit DriverFileSpace(const char16_t* folder) { folder_.SetWide(folder); }

  ri_file* open_read(const char16_t* name) override;
  ri_file* open_read_id(iterator*) override { return Unsupported<ri_file>(); }
  ri_dir* open_dir(const char16_t* path) override;
  ri_dir* open_dir_id(iterator*) override { return Unsupported<ri_dir>(); }
  ri_dir* open_path(const char16_t** path) override;
  iterator* begin() override { return Unsupported<iterator>(); }
  iterator* find(const char16_t*) override { return Unsupported<iterator>(); }
  iterator* self_entry() override { return Unsupported<iterator>(); }
  const char16_t* path() override { return Unsupported<const char16_t>(); }
  int relation(i_dir*) override {
    status = status_not_supported;
    return 2;
  }
  void free_space(uint64_t* total, uint64_t* free, uint64_t* available) override;
  file_object* set_unsupported(void*) override {
    status = status_not_supported;
    return this;
  }

 private:
  template <typename T>
  T* Unsupported() {
    status = status_not_supported;
    return nullptr;
  }
  DualString folder_;
};

// The reader's next-volume callback: declines every request, so that a
// missing volume fails the open or the read instead of waiting for a medium.
class DeclineNextVolume : public backupmedia::NextVolumeCallback {
 public:
  bool askNextVolume(uint32_t, uint8_t) override { return false; }
};

}  // namespace svx
