// volume_writer.h --- backupmedia::MultiFileArchiveWriter: the logical stream cut into volume files
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "backup/archive/file_space.h"
#include "backup/archive/name_generator.h"
#include "backup/archive/next_volume.h"
#include "backup/archive/volume_format.h"

namespace backupmedia {

// An o_file over the archive's logical stream. `write` appends, `flush` closes
// the archive (end block, plain name for the last volume), `set_unsupported`
// takes the "WPAD" request. Never throws: failures stay in `status`.
class MultiFileArchiveWriter : public o_file {
 public:
  // Takes over the file space. `limit`: 0 no limit, kFillEachMedium fill each
  // medium, else the largest volume size (at least 21, rounded up to the
  // alignment). Status 6 when the buffer cannot be had. Creates no file yet.
  MultiFileArchiveWriter(ExtendedFileSpace* space, std::u16string prefix,
                         std::u16string extension, NextVolumeCallback* callback, uint64_t limit);
  // Unless finished, deletes the volume files it created.
  ~MultiFileArchiveWriter() override;

  void write(const void* buffer, uint32_t count, uint32_t* done) override;
  // Closes the archive; the writer is finished when no status is left.
  void flush() override;
  file_object* set_unsupported(void* request) override;

  bool finished() const { return finished_; }
  uint64_t limit() const { return limit_; }
  uint32_t archiveId() const { return archiveId_; }
  uint32_t volumeCount() const { return completed_; }

 private:
  void FlushBuffer(bool endVolume, uint8_t previous);
  void Close();
  uint32_t Pad();
  bool Reserve(size_t bytes);
  void PutHeader(uint32_t number, size_t at);
  void TakeStatus(file_object& from);
  // The volume files' names made so far go to stable storage.
  void FlushFolder();
  const char16_t* VolumeName(uint32_t number);

  ArchiveNameGenerator names_;
  std::unique_ptr<ExtendedFileSpace> space_;
  NextVolumeCallback* callback_;
  uint64_t limit_;
  o_file* file_ = nullptr;
  uint32_t completed_ = 0;
  std::vector<uint64_t> sizes_;
  uint64_t written_ = 0;        // bytes in the current volume file, header included
  uint64_t paddingWritten_ = 0; // pending padding written to it (not payload)
  uint32_t archiveId_ = 0;
  uint32_t number_ = 1;         // number of the volume being filled
  bool finalKnown_ = false;     // the current volume is the last, named plainly
  uint32_t plainVolume_ = 0;    // the volume file under the plain name; 0 none
  uint64_t finalSize_ = 0;
  bool closed_ = false;
  bool finished_ = false;
  uint32_t align_ = 1;
  size_t capacity_ = 0;         // fill size of the buffer
  size_t allocated_ = 0;
  uint8_t* buffer_ = nullptr;   // aligned to align_
  size_t committed_ = 0;
  size_t pending_ = 0;
  bool created_ = false;
};

}  // namespace backupmedia
