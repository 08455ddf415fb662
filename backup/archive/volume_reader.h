// volume_reader.h --- backupmedia::MultiFileArchiveReader: an archive's volumes as one readable stream
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "backup/archive/name_generator.h"
#include "backup/archive/next_volume.h"
#include "backup/archive/volume_format.h"
#include "host/dir_interfaces.h"

namespace backupmedia {

// An ri_file over the logical stream. Finds the last volume from whichever
// volume was chosen, reads its end block, opens the other volumes on demand
// and checks each against the archive id and its number, asking the callback
// when one is missing or wrong. `set_unsupported` takes "PRLD". Never throws.
class MultiFileArchiveReader : public ri_file {
 public:
  // Takes over the directory. `prefix` + `extension` is the chosen volume's
  // name. On failure the status is set and the maker destroys the object.
  MultiFileArchiveReader(ri_dir* dir, std::u16string prefix, std::u16string extension,
                         NextVolumeCallback* callback);
  ~MultiFileArchiveReader() override;

  void read(void* buffer, uint32_t count, uint32_t* done) override;
  uint64_t seek_set(uint64_t position) override;
  uint64_t seek_cur(int64_t distance) override;
  uint64_t seek_end(int64_t distance) override;
  void rewind() override { seek_set(0); }
  uint64_t size() override { return total_; }
  file_object* set_unsupported(void* request) override;

  uint32_t volumeCount() const { return static_cast<uint32_t>(sizes_.size()); }
  uint32_t archiveId() const { return archiveId_; }

 private:
  bool Construct();
  bool FindLastVolume(ri_file* chosen, uint32_t chosenNumber);
  bool ReadEndBlock(ri_file* last);
  // Opens and checks volume k (1-based) when not open; false with status set.
  bool OpenVolume(uint32_t k);
  ri_file* OpenChecked(const char16_t* name, uint32_t* number, bool anyNumber);
  void CloseAll();
  // The volume holding logical position p and p's offset in its payload.
  uint32_t VolumeAt(uint64_t p, uint64_t* offset) const;
  void Preload(const PreloadRequest& request);

  ArchiveNameGenerator names_;
  std::unique_ptr<ri_dir> dir_;
  NextVolumeCallback* callback_;
  uint32_t archiveId_ = 0;
  std::vector<uint64_t> sizes_;
  std::vector<ri_file*> files_;
  uint64_t total_ = 0;
  int64_t position_ = 0;
  int64_t filePointer_ = -1;  // logical position the last used file stands at; -1 unknown
};

}  // namespace backupmedia
