// bitmap.h --- volcore::Bitmap, one bit per block in 32-bit little-endian words
#pragma once

#include <cstdint>
#include <cstring>

namespace volcore {

// A bit count and ceil(count / 32) words. Bit i is bit (i mod 32) of word
// i / 32; seen as bytes, bit (i mod 8) of byte i / 8. Bits at and beyond
// `count` in the last word are kept 0. Accessors check the index and fail
// through FailIndex ("Internal error: invalid bitmap index in library\bitmap").
class Bitmap {
 public:
  Bitmap() = default;
  explicit Bitmap(uint32_t count) { Resize(count); }
  ~Bitmap();
  Bitmap(const Bitmap& other);
  Bitmap& operator=(const Bitmap& other);
  Bitmap(Bitmap&& other) noexcept : count_(other.count_), words_(other.words_) {
    other.count_ = 0;
    other.words_ = nullptr;
  }
  Bitmap& operator=(Bitmap&& other) noexcept;

  // With a non-zero count: reallocates when the count changes, then clears
  // every bit (also when the count is unchanged). With 0: frees the storage.
  void Resize(uint32_t count);

  // Sets (value true) or clears bits first .. end-1. Nothing for first >= end;
  // an end beyond the count fails.
  void SetRange(uint32_t first, uint32_t end, bool value);

  bool Test(uint32_t i) const {
    if (i >= count_) FailIndex();
    return (words_[i >> 5] >> (i & 31)) & 1;
  }
  void Set(uint32_t i) {
    if (i >= count_) FailIndex();
    words_[i >> 5] |= 1u << (i & 31);
  }
  void Clear(uint32_t i) {
    if (i >= count_) FailIndex();
    words_[i >> 5] &= ~(1u << (i & 31));
  }
  void Assign(uint32_t i, bool value) { value ? Set(i) : Clear(i); }

  uint32_t Count() const { return count_; }
  // In 64 bits: above 0xFFFFFFE0 bits, count + 31 no longer fits in 32.
  uint32_t WordCount() const { return static_cast<uint32_t>((uint64_t{count_} + 31) / 32); }
  // Storage size in bytes: the whole words.
  uint32_t ByteSize() const { return WordCount() * 4; }
  uint32_t* Words() { return words_; }
  const uint32_t* Words() const { return words_; }

  // Number of set bits.
  uint32_t CountSet() const;

  // Throws the internal error of an invalid index. Never returns.
  [[noreturn]] static void FailIndex();

 private:
  uint32_t count_ = 0;
  uint32_t* words_ = nullptr;
};

// Calls f(i) for every set bit i >= from, in ascending order.
template <typename F>
void ForEachSetBit(const Bitmap& bits, uint32_t from, F&& f) {
  const uint32_t words = bits.WordCount();
  for (uint32_t w = from / 32; w < words; ++w) {
    uint32_t word = bits.Words()[w];
    if (w == from / 32) word &= ~0u << (from % 32);
    while (word) {
      const uint32_t i = w * 32 + static_cast<uint32_t>(__builtin_ctz(word));
      word &= word - 1;
      f(i);
    }
  }
}

}  // namespace volcore
