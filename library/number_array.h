// number_array.h --- volcore::NumberArray, unsigned numbers packed at the smallest width
#pragma once

#include <cstdint>
#include <cstring>

namespace volcore {

// Position of the highest set bit of n (floor(log2 n)); 0 for 0 and 1.
uint32_t FloorLog2(uint32_t n);

// `count` elements of `width` = FloorLog2(maximum) + 1 bits each. Element j
// occupies bits j*width .. of the storage read as consecutive little-endian
// 32-bit words; one spare word behind the last element lets every element be
// read as a pair of adjacent words. `maximum` must be below 2^31.
class NumberArray {
 public:
  NumberArray() = default;
  NumberArray(uint32_t count, uint32_t maximum) { Resize(count, maximum); }
  ~NumberArray() { delete[] storage_; }
  NumberArray(const NumberArray& other);
  NumberArray& operator=(const NumberArray& other);
  NumberArray(NumberArray&& other) noexcept;
  NumberArray& operator=(NumberArray&& other) noexcept;

  // Bytes of storage for count elements up to maximum: 0 when either is 0,
  // else (floor(width*(count-1)/8) + 8) rounded down to a multiple of 4.
  // Throws "Not enough memory" when that does not fit in 32 bits.
  static uint32_t StorageSize(uint32_t count, uint32_t maximum);

  // Both non-zero: keeps the storage when count and maximum are unchanged,
  // else reallocates; every element then reads 0. Either 0: frees the
  // storage; `count` takes the given count and every element reads 0.
  // A maximum of 2^31 or more fails with the invalid-value error.
  void Resize(uint32_t count, uint32_t maximum);

  uint32_t get(uint32_t j) const {
    if (j >= count_) FailGet(*this);
    if (width_ == 0) return 0;
    uint64_t bit = static_cast<uint64_t>(j) * width_;
    return static_cast<uint32_t>(Pair(bit >> 5) >> (bit & 31)) & mask_;
  }

  void set(uint32_t j, uint32_t value) {
    if (j >= count_) FailSet(*this);
    if (value > maximum_) FailValue();
    if (width_ == 0) return;
    uint64_t bit = static_cast<uint64_t>(j) * width_;
    uint32_t word = static_cast<uint32_t>(bit >> 5);
    unsigned shift = bit & 31;
    uint64_t pair = Pair(word);
    pair &= ~(static_cast<uint64_t>(mask_) << shift);
    pair |= static_cast<uint64_t>(value) << shift;
    storage_[word] = static_cast<uint32_t>(pair);
    storage_[word + 1] = static_cast<uint32_t>(pair >> 32);
  }

  uint32_t Count() const { return count_; }
  uint8_t Width() const { return width_; }
  uint32_t Mask() const { return mask_; }
  uint32_t Maximum() const { return maximum_; }
  // Storage bytes (StorageSize of the current count and maximum).
  uint32_t ByteSize() const { return StorageSize(count_, maximum_); }
  const uint32_t* Storage() const { return storage_; }
  uint32_t* Storage() { return storage_; }

  [[noreturn]] static void FailGet(const NumberArray& array);
  [[noreturn]] static void FailSet(const NumberArray& array);
  [[noreturn]] static void FailValue();

 private:
  uint64_t Pair(uint32_t word) const {
    return storage_[word] | (static_cast<uint64_t>(storage_[word + 1]) << 32);
  }

  uint32_t count_ = 0;
  uint8_t width_ = 0;
  uint32_t mask_ = 0;
  uint32_t maximum_ = 0;
  uint32_t* storage_ = nullptr;
};

}  // namespace volcore
