// A removable drive letter over a host folder whose media hold a given number
// of bytes: the Windows stand-in's own drive quota, so that a full medium
// fails as the real file layer reports it (status 4, ERROR_DISK_FULL).
// Header-only; the test links the host layer.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace stvtest {

class QuotaDrive {
 public:
  QuotaDrive(char letter, std::string folder, uint64_t capacity)
      : letter_(letter), folder_(std::move(folder)), capacity_(capacity) {
    Insert();
  }
  ~QuotaDrive() { unsetenv("STAVEMARK_DRIVES"); }
  QuotaDrive(const QuotaDrive&) = delete;
  QuotaDrive& operator=(const QuotaDrive&) = delete;

  // Puts in a fresh medium of `capacity` bytes. The layer counts a quota
  // afresh whenever the drive setting changes; trailing separators (empty
  // entries) make each medium's setting new.
  void Insert(uint64_t capacity) {
    capacity_ = capacity;
    Insert();
  }
  void Insert() {
    const std::string setting = std::string(1, letter_) + "=" + folder_ + ",removable,quota=" +
                                std::to_string(capacity_) + std::string(++media_, ';');
    setenv("STAVEMARK_DRIVES", setting.c_str(), 1);
  }
  // The drive's root in Windows form ("Q:\").
  std::u16string Root() const { return {char16_t(letter_), u':', u'\\'}; }

 private:
  char letter_;
  std::string folder_;
  uint64_t capacity_;
  size_t media_ = 0;
};

}  // namespace stvtest
