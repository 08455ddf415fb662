// bitmap.cpp --- volcore::Bitmap storage, range fill and index failure
#include "library/bitmap.h"

#include "engine/base/error.h"
#include <bit>
#include <utility>

// The byte view of the words (SetRange, counting) assumes little-endian words.
static_assert(std::endian::native == std::endian::little);

namespace volcore {

namespace {
constexpr ErrorEntry kInvalidIndex{1, "Internal error: invalid bitmap index in library\\bitmap"};
}

Bitmap::Bitmap(const Bitmap& other) : count_(other.count_) {
  if (count_) {
    words_ = new uint32_t[WordCount()];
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
    delete[] words_;
    count_ = other.count_;
    words_ = other.words_;
    other.count_ = 0;
    other.words_ = nullptr;
  }
  return *this;
}

void Bitmap::Resize(uint32_t count) {
  if (count == 0) {
    delete[] words_;
    words_ = nullptr;
    count_ = 0;
    return;
  }
  if (count != count_) {
    // Allocate first so that a failure leaves the old bitmap intact.
    uint32_t* fresh = new uint32_t[(static_cast<uint64_t>(count) + 31) / 32];
    delete[] words_;
    words_ = fresh;
    count_ = count;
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
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words_);
  uint32_t n = 0;
  for (uint32_t i = 0, size = ByteSize(); i < size; ++i) n += std::popcount(bytes[i]);
  return n;
}

void Bitmap::FailIndex() { throw Error(kInvalidIndex); }

}  // namespace volcore
