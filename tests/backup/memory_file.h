// A file held in memory: the archive writer's output and the archive reader's
// input in tests that need no volumes. It never fails: a test of a failing
// medium writes through the file layer onto a drive with a quota.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/file_interfaces.h"

namespace archtest {

class MemoryFile : public rio_file {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::vector<uint8_t> bytes) : bytes(std::move(bytes)) {}

  void read(void* buffer, uint32_t count, uint32_t* done) override {
    *done = 0;
    if (status) return;
    if (pos >= bytes.size()) return;
    size_t n = std::min<uint64_t>(count, bytes.size() - pos);
    std::memcpy(buffer, bytes.data() + pos, n);
    pos += n;
    *done = static_cast<uint32_t>(n);
  }
  void write(const void* buffer, uint32_t count, uint32_t* done) override {
    *done = 0;
    if (status) return;
    if (pos + count > bytes.size()) bytes.resize(pos + count);
    std::memcpy(bytes.data() + pos, buffer, count);
    pos += count;
    *done = count;
  }
  void flush() override {}
  void set_size(uint64_t size) override { bytes.resize(size); }
  uint64_t seek_set(uint64_t p) override { return pos = p; }
  uint64_t seek_cur(int64_t d) override { return pos += d; }
  uint64_t seek_end(int64_t d) override { return pos = bytes.size() + d; }

  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
};

// Hands a borrowed file to an owner that deletes what it gets.
class BorrowedFile : public rio_file {
 public:
  explicit BorrowedFile(MemoryFile& f) : f_(f) {}
  void read(void* b, uint32_t c, uint32_t* d) override {
    *d = 0;
    if (!status) f_.read(b, c, d);
    sync();
  }
  void write(const void* b, uint32_t c, uint32_t* d) override {
    *d = 0;
    if (!status) f_.write(b, c, d);
    sync();
  }
  void flush() override {}
  void set_size(uint64_t s) override { f_.set_size(s); }
  uint64_t seek_set(uint64_t p) override { return f_.seek_set(p); }
  uint64_t seek_cur(int64_t d) override { return f_.seek_cur(d); }
  uint64_t seek_end(int64_t d) override { return f_.seek_end(d); }
  file_object* set_unsupported(void* r) override { return rio_file::set_unsupported(r); }

 private:
  void sync() {
    if (f_.status && !status) status = f_.status;
    f_.status = 0;
  }
  MemoryFile& f_;
};

}  // namespace archtest
