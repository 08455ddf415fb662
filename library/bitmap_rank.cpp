// bitmap_rank.cpp --- rank and select over a bitmap through its bit-count index
#include "library/bitmap_rank.h"

#include <bit>

namespace volcore {
namespace {

uint8_t ByteAt(const Bitmap& bitmap, uint32_t byte) {
  return static_cast<uint8_t>(bitmap.Words()[byte >> 2] >> ((byte & 3) * 8));
}

}  // namespace

uint32_t RankBelow(const BitmapRankIndex& index, uint32_t position) {
  const Bitmap& bitmap = *index.bitmap;
  if (position > bitmap.Count()) Bitmap::FailIndex();
  uint32_t chunk = position / 128;
  uint32_t rank = index.counts.get(chunk);
  uint32_t word = chunk * 4;
  uint32_t end = position / 32;
  for (; word < end; ++word) rank += std::popcount(bitmap.Words()[word]);
  if (position % 32) rank += std::popcount(bitmap.Words()[word] & ((1u << (position % 32)) - 1));
  return rank;
}

namespace {

// Select over set bits (`clear` false) or clear bits (`clear` true): bisection
// for the last chunk with at most n such bits before it, then a byte scan.
uint32_t Select(const BitmapRankIndex& index, uint32_t n, bool clear) {
  const Bitmap& bitmap = *index.bitmap;
  const uint32_t chunks = static_cast<uint32_t>((uint64_t{bitmap.Count()} + 127) / 128);
  if (chunks == 0) return bitmap.Count();
  // Only the last chunk may be partial, so every chunk before chunk j is
  // whole and holds 128 * j - counts[j] clear bits.
  auto before = [&](uint32_t j) {
    uint32_t set = index.counts.get(j);
    return clear ? j * 128 - set : set;
  };
  uint32_t lo = 0, hi = chunks;  // answer in [lo, hi)
  while (hi - lo > 1) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (before(mid) <= n) lo = mid; else hi = mid;
  }
  if (before(lo) > n) return bitmap.Count();
  uint32_t remaining = n - before(lo);
  const uint32_t byteEnd = static_cast<uint32_t>((uint64_t{bitmap.Count()} + 7) / 8);
  for (uint32_t byte = lo * 16; byte < byteEnd && byte < lo * 16 + 16; ++byte) {
    uint8_t bits = ByteAt(bitmap, byte);
    if (clear) bits = static_cast<uint8_t>(~bits);
    uint32_t c = std::popcount(bits);
    if (remaining >= c) {
      remaining -= c;
      continue;
    }
    for (uint32_t bit = 0; bit < 8; ++bit) {
      if (!((bits >> bit) & 1)) continue;
      if (remaining == 0) {
        uint32_t position = byte * 8 + bit;
        return position < bitmap.Count() ? position : bitmap.Count();
      }
      --remaining;
    }
  }
  return bitmap.Count();
}

}  // namespace

uint32_t SelectNth(const BitmapRankIndex& index, uint32_t n) { return Select(index, n, false); }

uint32_t SelectNthClear(const BitmapRankIndex& index, uint32_t n) { return Select(index, n, true); }

}  // namespace volcore
