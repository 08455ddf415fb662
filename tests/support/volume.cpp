// Sparse image files, and copying a volume out of an image and back.
#include "tests/support/volume.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include "tests/support/disk_registry.h"
#include "tests/support/run.h"

namespace stvtest {
namespace {

// Moves bytes between a volume inside an image and a file of its own, block by block, stepping
// over the holes of sparse files. extract copies a volume out and splice writes it back; both ask
// next_data where the next block worth reading starts, then use pread_full and pwrite_full, which
// finish the whole transfer or throw. VolumeFile joins the two for tools that need a whole file:
// extract on construction, splice on commit.
constexpr size_t kBlock = 64 * 1024;

class Fd {
 public:
  Fd(const std::string& path, int flags) : fd_(::open(path.c_str(), flags | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw FixtureError("cannot open " + path + ": " + std::strerror(errno));
  }
  // Runs only when the constructor did not throw, so fd_ is an open descriptor here.
  ~Fd() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool all_zero(const char* p, size_t n) {
  return std::all_of(p, p + n, [](char c) { return c == 0; });
}

void pread_full(int fd, char* buf, size_t n, uint64_t off, const std::string& what) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pread(fd, buf + done, n - done, off + done);
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file: a range reaching past it throws instead of leaving the
    // buffer half filled.
    if (r <= 0) throw FixtureError("short read of " + what + " at byte " + std::to_string(off + done));
    done += r;
  }
}

void pwrite_full(int fd, const char* buf, size_t n, uint64_t off, const std::string& what) {
  size_t done = 0;
  while (done < n) {
    ssize_t r = ::pwrite(fd, buf + done, n - done, off + done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw FixtureError("short write of " + what + " at byte " + std::to_string(off + done));
    done += r;
  }
}

// The start of the kBlock-aligned block (counted from `base`) that holds the
// first data at or after base + pos; `end` when only holes follow. Lets the
// copies below step over the holes of large sparse images.
uint64_t next_data(int fd, uint64_t base, uint64_t pos, uint64_t end) {
  const off_t at = ::lseek(fd, static_cast<off_t>(base + pos), SEEK_DATA);
  // ENXIO means no data from here to the end of the file. After another failure, such as SEEK_DATA
  // not being supported, pos is answered and the caller reads block by block.
  if (at < 0) return errno == ENXIO ? end : pos;
  const uint64_t data = static_cast<uint64_t>(at) - base;
  // With base 0 and data at 200000, 200000 / 65536 is 3, so the block starts at 196608. Data at or
  // past `end` lies outside the volume.
  return data >= end ? end : std::max(pos, data / kBlock * kBlock);
}

}  // namespace

std::string make_image(const std::string& path, uint64_t bytes) {
  // O_TRUNC drops old contents first, so that ftruncate extends an empty file and the whole length
  // reads as zeros.
  Fd fd(path, O_RDWR | O_CREAT | O_TRUNC);
  if (::ftruncate(fd.get(), static_cast<off_t>(bytes)) != 0)
    throw FixtureError("cannot size " + path + ": " + std::strerror(errno));
  list_disk(path);
  return path;
}

uint64_t file_size(const std::string& path) {
  Fd fd(path, O_RDONLY);
  off_t end = ::lseek(fd.get(), 0, SEEK_END);
  if (end < 0) throw FixtureError("cannot size " + path);
  return static_cast<uint64_t>(end);
}

uint64_t volume_size(const Volume& v) {
  if (v.size) return v.size;
  uint64_t total = file_size(v.image);
  // Keeps the subtraction below from wrapping round; an offset equal to the file's size gives 0.
  if (v.offset > total) throw FixtureError("volume starts past the end of " + v.image);
  return total - v.offset;
}

void extract(const Volume& v, const std::string& path) {
  uint64_t size = volume_size(v);
  Fd in(v.image, O_RDONLY);
  Fd out(path, O_RDWR | O_CREAT | O_TRUNC);
  // The full length is set first: blocks skipped below then read as zeros, and a hole at the end
  // still counts.
  if (::ftruncate(out.get(), static_cast<off_t>(size)) != 0) throw FixtureError("cannot size " + path);
  std::vector<char> buf(kBlock);
  for (uint64_t pos = next_data(in.get(), v.offset, 0, size); pos < size;
       pos = next_data(in.get(), v.offset, pos + kBlock, size)) {
    // The last block may be short: a size of 100000 is copied as 65536 and 34464 bytes.
    size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, size - pos));
    pread_full(in.get(), buf.data(), n, v.offset + pos, v.image);
    if (!all_zero(buf.data(), n)) pwrite_full(out.get(), buf.data(), n, pos, path);
  }
}

void splice(const std::string& path, const Volume& v) {
  uint64_t size = file_size(path);
  // A smaller file is allowed; the volume's bytes beyond its length stay as they are.
  if (size > volume_size(v)) throw FixtureError(path + " is larger than its volume in " + v.image);
  Fd in(path, O_RDONLY);
  Fd out(v.image, O_RDWR);
  std::vector<char> buf(kBlock), old(kBlock);
  // A block that is a hole on both sides needs nothing.
  auto next = [&](uint64_t pos) {
    // Data on either side stops the walk: where only the image has some, the file's zeros must
    // still overwrite it.
    return std::min(next_data(in.get(), 0, pos, size), next_data(out.get(), v.offset, pos, size));
  };
  for (uint64_t pos = next(0); pos < size; pos = next(pos + kBlock)) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, size - pos));
    pread_full(in.get(), buf.data(), n, pos, path);
    if (all_zero(buf.data(), n)) {
      // Keep the image sparse: only zero what is not zero already.
      pread_full(out.get(), old.data(), n, v.offset + pos, v.image);
      if (all_zero(old.data(), n)) continue;
    }
    pwrite_full(out.get(), buf.data(), n, v.offset + pos, v.image);
  }
}

std::string read_bytes(const std::string& path, uint64_t offset, uint64_t length) {
  Fd fd(path, O_RDONLY);
  std::string bytes(length, '\0');
  pread_full(fd.get(), bytes.data(), length, offset, path);
  return bytes;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  // The stream was opened at its end, so tellg is the file's size.
  std::string bytes(static_cast<size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

void write_bytes(const std::string& path, uint64_t offset, const std::string& bytes) {
  Fd fd(path, O_RDWR);
  pwrite_full(fd.get(), bytes.data(), bytes.size(), offset, path);
}

VolumeFile::VolumeFile(const Volume& v) : volume_(v) {
  // Used in place, the image takes a tool's changes directly, and commit has nothing to do.
  if (v.offset == 0 && (v.size == 0 || v.size == file_size(v.image))) {
    path_ = v.image;
    return;
  }
  path_ = v.image + ".at" + std::to_string(v.offset) + ".part";
  extract(v, path_);
  copied_ = true;
}

// Changes to a copy that were not committed are lost with it.
VolumeFile::~VolumeFile() {
  if (copied_) ::unlink(path_.c_str());
}

void VolumeFile::commit() {
  if (copied_) splice(path_, volume_);
}

}  // namespace stvtest
