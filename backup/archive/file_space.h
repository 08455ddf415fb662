// file_space.h --- backupmedia::ExtendedFileSpace, where the volume writer puts volume files
#pragma once

#include <cstdint>

#include "host/file_interfaces.h"

namespace backupmedia {

// Host directories (FileSpaceWrapper) or CD-R/RW media. Failures are reported
// in the status byte; the writer moves them into its own.
class ExtendedFileSpace : public virtual file_object {
 public:
  ~ExtendedFileSpace() override = default;

  // Creates a volume file for writing. `sizeHint` is the final size of the
  // file when known in advance, else 0. Null on failure (status set).
  virtual o_file* create(const char16_t* name, uint64_t sizeHint, uint32_t flags) = 0;
  virtual void delete_file(const char16_t* name) = 0;
  virtual void rename(const char16_t* oldName, const char16_t* newName) = 0;
  // The byte multiple in which files want to be written (a power of two).
  virtual uint32_t alignment() = 0;
  // Called before each next-volume question.
  virtual void before_next_volume() = 0;
  // How many padding bytes a "WPAD" request may add now.
  virtual uint64_t padding_allowance() = 0;
  // Puts the names of the volume files made or renamed so far on stable
  // storage. Default: nothing (a CD session is on the disc once its
  // recorder program has ended).
  virtual void flush_folder() {}
};

}  // namespace backupmedia
