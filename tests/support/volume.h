// A byte range of an image file that holds one file system, and moving it in and out.
#pragma once

#include <cstdint>
#include <string>

namespace stvtest {

// One partition (or a whole unpartitioned image) inside an image file.
struct Volume {
  std::string image;          // the image file
  uint64_t offset = 0;        // first byte of the volume in the image
  uint64_t size = 0;          // bytes; 0 means "to the end of the image"
  uint32_t sector_size = 512;

  uint64_t start_sector() const { return offset / sector_size; }
};

// Makes (or truncates to) a sparse file of the given size: it costs no disk space
// until written. Lists the file in STAVEMARK_DISKS. Answers path.
std::string make_image(const std::string& path, uint64_t bytes);

// Size of a file in bytes; throws FixtureError when it cannot be read.
uint64_t file_size(const std::string& path);

// The volume's size with 0 ("to the end") resolved.
uint64_t volume_size(const Volume& v);

// Copies the volume's bytes into a new sparse file at path (zero blocks are left
// as holes). Throws FixtureError on any I/O failure.
void extract(const Volume& v, const std::string& path);

// Writes the file at path back over the volume (the file must not be larger);
// blocks that are zero in the file and already zero in the image are skipped.
void splice(const std::string& path, const Volume& v);

// Reads or writes raw bytes of an image file (for fault fixtures: flip a byte,
// zero a sector). Throws FixtureError on a short transfer.
std::string read_bytes(const std::string& path, uint64_t offset, uint64_t length);
void write_bytes(const std::string& path, uint64_t offset, const std::string& bytes);

// A whole file in one read (an image of many megabytes too); empty when it
// cannot be opened.
std::string read_whole(const std::string& path);

// A copy of a volume as a file of its own, for tools that only work on whole
// files. With write-back, commit() splices the copy back into the image.
class VolumeFile {
 public:
  // The copy sits beside the image; whole-file volumes are used in place.
  explicit VolumeFile(const Volume& v);
  ~VolumeFile();
  VolumeFile(const VolumeFile&) = delete;
  VolumeFile& operator=(const VolumeFile&) = delete;

  const std::string& path() const { return path_; }
  void commit();

 private:
  Volume volume_;
  std::string path_;
  bool copied_ = false;
};

}  // namespace stvtest
