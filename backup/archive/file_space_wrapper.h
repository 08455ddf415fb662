// file_space_wrapper.h --- archive file spaces over host output directories, and
// CreateFileArchiveWriter
#pragma once

#include <cstdint>
#include <memory>

#include "backup/archive/file_space.h"
#include "backup/archive/next_volume.h"
#include "host/dir_interfaces.h"

namespace backupmedia {

// Volume files through a host o_dir (owned), written through the system cache.
class FileSpaceWrapper : public ExtendedFileSpace {
 public:
  explicit FileSpaceWrapper(o_dir* dir);
  ~FileSpaceWrapper() override;
  o_file* create(const char16_t* name, uint64_t sizeHint, uint32_t flags) override;
  void delete_file(const char16_t* name) override;
  void rename(const char16_t* oldName, const char16_t* newName) override;
  uint32_t alignment() override { return 1; }
  void before_next_volume() override;
  uint64_t padding_allowance() override { return 0; }
  void flush_folder() override;

 protected:
  void TakeDirStatus();
  o_dir* dir_;
};

// Volume files written past the system cache, in whole sectors (at least 1024 bytes).
class FileSpaceWrapperNoCache : public FileSpaceWrapper {
 public:
  FileSpaceWrapperNoCache(o_dir* dir, nocache_dir* nocache);
  o_file* create(const char16_t* name, uint64_t sizeHint, uint32_t flags) override;
  uint32_t alignment() override { return alignment_; }

 private:
  nocache_dir* nocache_;
  uint32_t alignment_;
};

class MultiFileArchiveWriter;

// Opens the directory that holds `prefix` (which may carry a path), chooses the
// unbuffered file space when that directory offers one, and answers a writer
// whose status is 0, or null.
MultiFileArchiveWriter* CreateFileArchiveWriter(o_dir* dir, const char16_t* prefix,
                                                const char16_t* extension,
                                                NextVolumeCallback* callback, uint64_t limit);

}  // namespace backupmedia
