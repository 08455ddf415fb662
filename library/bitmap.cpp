// bitmap.cpp --- volcore::Bitmap storage, range fill and index failure
#include "library/bitmap.h"

#include "engine/base/error.h"
#include <bit>
#include <cstdlib>
#include <new>
#include <utility>

// The byte view of the words (SetRange, counting) assumes little-endian words.
static_assert(std::endian::native == std::endian::little);

namespace volcore {

namespace {
constexpr ErrorEntry kInvalidIndex{1, "Internal error: invalid bitmap index in library\\bitmap"};

// Storage for `words` clear words. calloc takes a large block as fresh pages
// that the kernel hands over zeroed, so a map costs memory only where it is
// written: a 2 TiB disk's map of sectors is half a gigabyte, mostly clear.
// A failure goes through the new-handler as operator new's does (NewHandler
// makes it "Not enough memory").
uint32_t* AllocateClear(uint64_t words) {
  for (;;) {
    if (void* p = std::calloc(words, sizeof(uint32_t))) return static_cast<uint32_t*>(p);
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}
}

Bitmap::~Bitmap() { std::free(words_); }

Bitmap::Bitmap(const Bitmap& other) : count_(other.count_) {
  if (count_) {
    words_ = AllocateClear(WordCount());
    std::memcpy(words_, other.words_, ByteSize());
  }
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
  if (this != &other) {
    Bitmap copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  if (this != &other) {
    std::free(words_);
    count_ = other.count_;
    words_ = other.words_;
    other.count_ = 0;
    other.words_ = nullptr;
  }
  return *this;
}

void Bitmap::Resize(uint32_t count) {
  if (count == 0) {
    std::free(words_);
    words_ = nullptr;
    count_ = 0;
    return;
  }
  if (count != count_) {
    // Allocate first so that a failure leaves the old bitmap intact.
    uint32_t* fresh = AllocateClear((static_cast<uint64_t>(count) + 31) / 32);
    std::free(words_);
    words_ = fresh;
    count_ = count;
    return;
  }
  std::memset(words_, 0, ByteSize());
}

void Bitmap::SetRange(uint32_t first, uint32_t end, bool value) {
  if (first >= end) return;
  if (end > count_) FailIndex();
  // Leading bits up to a byte boundary, whole bytes, then the tail.
  while (first < end && (first & 7)) Assign(first++, value);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(words_);
  uint32_t wholeEnd = end & ~7u;
  if (first < wholeEnd) {
    std::memset(bytes + first / 8, value ? 0xFF : 0x00, (wholeEnd - first) / 8);
    first = wholeEnd;
  }
  while (first < end) Assign(first++, value);
}

uint32_t Bitmap::CountSet() const {
  uint32_t n = 0;
  for (uint32_t i = 0, size = WordCount(); i < size; ++i) n += std::popcount(words_[i]);
  return n;
}

void Bitmap::FailIndex() { throw Error(kInvalidIndex); }

}  // namespace volcore
