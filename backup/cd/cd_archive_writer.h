// cd_archive_writer.h --- backupmedia::CDRArchiveWriter: archive volumes as ISO 9660 sessions on CD-R/RW
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "backup/cd/cdrecord_writer.h"
#include "backup/archive/file_space.h"
#include "backup/cd/iso9660_file_info.h"
#include "backup/archive/next_volume.h"

namespace backupmedia {

class MultiFileArchiveWriter;

// The file space of a CD recorder: every created file is one new multisession
// session whose root directory lists the files of the earlier sessions too.
// Status codes: 1 earlier session or the medium unreadable, 3 CD write
// failure, 4 medium full or not appendable, 9 invalid new name, 10 recorder
// failure or unexpected earlier session, 14 not supported.
class CDRArchiveWriter : public ExtendedFileSpace, public CDRWriter {
 public:
  using FileInfo = CDFileInfo;
  class CDFile;

  CDRArchiveWriter(const FXWString& folder, std::string device);
  // Ends any recorder program still running.
  ~CDRArchiveWriter() override;

  o_file* create(const char16_t* name, uint64_t sizeHint, uint32_t flags) override;
  void delete_file(const char16_t* name) override;
  // Only the file of the session just ended: writes one more small session.
  void rename(const char16_t* oldName, const char16_t* newName) override;
  uint32_t alignment() override { return 2048; }
  void before_next_volume() override { EjectMedium(); }
  uint64_t padding_allowance() override;

  // Reads `count` sectors from `first` through readcd; true only when exactly
  // count x 2048 bytes came.
  bool ReadSectors(void* buffer, uint32_t first, uint32_t count);

  const CDFileSet& files() const { return files_; }
  uint32_t sizeLimit() const { return limit_; }
  uint32_t sessionStart() const { return sessionStart_; }

  static constexpr uint32_t kMinFreeSectors = 302;
  static constexpr uint32_t kMinSessionSectors = 300;

 protected:
  // The fifo monitor: reads the recorder's output while a session is written.
  void ReadOutput() override;

 private:
  enum Session : uint8_t { kIdle = 0, kWriting = 1, kEnded = 2 };
  bool ReadEarlierSession(uint32_t start);
  bool WriteZeroSectors(uint32_t count);
  void WriteData(const void* bytes, uint32_t length, uint32_t* written, uint8_t* fileStatus);
  void EndSession(uint8_t* fileStatus);
  void Abandon();

  Session state_ = kIdle;
  bool busy_ = false;
  uint32_t limit_ = 0;
  uint32_t written_ = 0;
  uint32_t sessionStart_ = 0;
  CDFileSet files_;
  CDFileInfo current_;
  bool hasCurrent_ = false;
  std::atomic<bool> fifoLow_{false};
};

// A volume writer that fills each medium in the recorder, or null.
MultiFileArchiveWriter* CreateCDArchiveWriter(const FXWString& folder, const std::string& device,
                                              const char16_t* prefix, const char16_t* extension,
                                              NextVolumeCallback* callback);

}  // namespace backupmedia
