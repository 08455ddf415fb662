// number_array.cpp --- volcore::NumberArray storage and failures
#include "library/number_array.h"

#include <bit>
#include <utility>

#include "engine/base/error.h"

namespace volcore {

namespace {
// Keeps numbers packed in 32-bit words at the bit width their maximum needs. Resize derives width,
// mask and storage together from count and maximum, and copies and moves carry these fields along
// so that they stay in step. Failed accesses and refused values end in an exception.
constexpr ErrorEntry kGetEmpty{1, "Internal error: attempt to get element from empty array in library\\array"};
constexpr ErrorEntry kGetIndex{1, "Internal error: invalid array index to get in library\\array"};
constexpr ErrorEntry kSetEmpty{1, "Internal error: attempt to set element in empty array in library\\array"};
constexpr ErrorEntry kSetIndex{1, "Internal error: invalid array index to set in library\\array"};
constexpr ErrorEntry kSetValue{1, "Internal error: invalid array value to set in library\\array"};
}  // namespace

// A maximum of 5 gives 2, hence a width of 3. Zero is answered apart because 31 - 32 would wrap.
uint32_t FloorLog2(uint32_t n) { return n ? 31 - std::countl_zero(n) : 0; }

uint32_t NumberArray::StorageSize(uint32_t count, uint32_t maximum) {
  if (count == 0 || maximum == 0) return 0;
  uint64_t width = FloorLog2(maximum) + 1;
  // Covers the word in which the last element starts plus one more, for the two-word read. With
  // count 100 and maximum 1000 the width is 10, the last element starts at bit 990 (word 30), and
  // 123 + 8 rounds down to 128 bytes, words 0 to 31.
  uint64_t bytes = ((width * (count - 1)) / 8 + 8) & ~uint64_t{3};
  if (bytes > UINT32_MAX) throw Error(ErrNotEnoughMemory);
  return static_cast<uint32_t>(bytes);
}

void NumberArray::Resize(uint32_t count, uint32_t maximum) {
  // With a maximum of 0 the count is kept but no storage is needed.
  if (count == 0 || maximum == 0) {
    delete[] storage_;
    storage_ = nullptr;
    width_ = 0;
    mask_ = 0;
    maximum_ = 0;
    count_ = count;
    return;
  }
  // Wider elements would not fit the two-word read.
  if (maximum >= 0x80000000u) FailValue();
  if (count != count_ || maximum != maximum_ || !storage_) {
    uint32_t bytes = StorageSize(count, maximum);
    // Allocated before the old buffer is freed, so a failed allocation leaves the array as it was.
    uint32_t* fresh = new uint32_t[bytes / 4];
    delete[] storage_;
    storage_ = fresh;
    width_ = static_cast<uint8_t>(FloorLog2(maximum) + 1);
    // The check above limits the width to 31, which keeps this shift defined.
    mask_ = (1u << width_) - 1;
    count_ = count;
    maximum_ = maximum;
  }
  std::memset(storage_, 0, ByteSize());
}

NumberArray::NumberArray(const NumberArray& other)
    : count_(other.count_), width_(other.width_), mask_(other.mask_), maximum_(other.maximum_) {
  if (other.storage_) {
    uint32_t bytes = other.ByteSize();
    storage_ = new uint32_t[bytes / 4];
    std::memcpy(storage_, other.storage_, bytes);
  }
}

NumberArray& NumberArray::operator=(const NumberArray& other) {
  if (this != &other) {
    // The allocation can throw, and does so before this array is touched.
    NumberArray copy(other);
    *this = std::move(copy);
  }
  return *this;
}

NumberArray::NumberArray(NumberArray&& other) noexcept
    : count_(other.count_), width_(other.width_), mask_(other.mask_),
      maximum_(other.maximum_), storage_(other.storage_) {
  // The source becomes an empty array, so the buffer has one owner.
  other.count_ = other.mask_ = other.maximum_ = 0;
  other.width_ = 0;
  other.storage_ = nullptr;
}

NumberArray& NumberArray::operator=(NumberArray&& other) noexcept {
  if (this != &other) {
    delete[] storage_;
    count_ = other.count_;
    width_ = other.width_;
    mask_ = other.mask_;
    maximum_ = other.maximum_;
    storage_ = other.storage_;
    other.count_ = other.mask_ = other.maximum_ = 0;
    other.width_ = 0;
    other.storage_ = nullptr;
  }
  return *this;
}

void NumberArray::FailGet(const NumberArray& array) {
  throw Error(array.count_ == 0 ? kGetEmpty : kGetIndex);
}

void NumberArray::FailSet(const NumberArray& array) {
  throw Error(array.count_ == 0 ? kSetEmpty : kSetIndex);
}

void NumberArray::FailValue() { throw Error(kSetValue); }

}  // namespace volcore
