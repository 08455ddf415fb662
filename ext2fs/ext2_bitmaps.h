// ext2_bitmaps.h --- composed block predicates of the ext2 copy with resize and
// their rank indexes
//
// Notes: the copy places source and destination blocks on one axis (block +
// the processor's blockShift) and asks counting and n-th-position questions
// of sets such as "used source blocks on future inode tables". Leaves test one
// processor's own metadata; s_bm shifts a leaf onto the axis; a_bm intersects
// two predicates, m2_bm takes one and subtracts two others. All of them are
// views holding references only: the processors must outlive them. f_bm keeps
// running counts per 128 positions, so that a rank or a select costs one
// lookup plus at most one chunk's walk.
#pragma once

#include <algorithm>
#include <cstdint>

#include "ext2fs/ext2_processor.h"
#include "library/bitmap.h"
#include "library/number_array.h"

namespace volcore::ext2 {

inline constexpr uint32_t kNone = 0xFFFFFFFFu;
inline constexpr uint32_t kChunk = 128;

// CountSet and FindSet as plain walks over a predicate's Holds, Begin and End.
template <class D>
struct walks {
  // Positions in [max(from, begin), min(to, end)) where the predicate holds.
  uint32_t CountSet(uint32_t from, uint32_t to) const {
    const D& d = static_cast<const D&>(*this);
    from = std::max(from, d.Begin());
    to = std::min(to, d.End());
    uint32_t n = 0;
    for (uint32_t i = from; i < to; ++i) n += d.Holds(i) ? 1 : 0;
    return n;
  }
  // The n-th (from 0) position at or after from where it holds; kNone.
  uint32_t FindSet(uint32_t from, uint32_t n) const {
    const D& d = static_cast<const D&>(*this);
    for (uint32_t i = std::max(from, d.Begin()); i < d.End(); ++i) {
      if (!d.Holds(i)) continue;
      if (n == 0) return i;
      --n;
    }
    return kNone;
  }
};

// Either bitmap has the block: used source blocks.
struct o_bm : walks<o_bm> {
  o_bm(const Bitmap& a, const Bitmap& b)
      : a(a), b(b), begin(0), end(std::max(a.Count(), b.Count())) {}
  bool Holds(uint32_t x) const { return (x < a.Count() && a.Test(x)) || (x < b.Count() && b.Test(x)); }
  uint32_t Begin() const { return begin; }
  uint32_t End() const { return end; }
  const Bitmap& a;
  const Bitmap& b;
  uint32_t begin, end;
};

// An inode-table block that holds no reserved inode.
struct ib_bm : walks<ib_bm> {
  explicit ib_bm(const Ext2fsProcessor& p) : p(p) {}
  bool Holds(uint32_t x) const {
    const uint32_t k = p.InodeTableIndex(x);
    return k != kNone && k >= p.reservedInodeBlocks;
  }
  uint32_t Begin() const { return 0; }
  uint32_t End() const { return p.blockCount; }
  const Ext2fsProcessor& p;
};

// A data-zone block: inside the volume, after its group's inode table.
struct db_bm : walks<db_bm> {
  explicit db_bm(const Ext2fsProcessor& p) : p(p) {}
  bool Holds(uint32_t x) const { return p.IsDataZoneBlock(x); }
  uint32_t Begin() const { return 0; }
  uint32_t End() const { return p.blockCount; }
  const Ext2fsProcessor& p;
};

// An inode-table block holding a used inode (bits of the reserved blocks stay
// clear). Owns its bitmap over table-block indices.
struct uib_bm : walks<uib_bm> {
  explicit uib_bm(const Ext2fsProcessor& p);
  bool Holds(uint32_t x) const {
    const uint32_t k = p.InodeTableIndex(x);
    return k != kNone && k < bits.Count() && bits.Test(k);
  }
  uint32_t Begin() const { return 0; }
  uint32_t End() const { return p.blockCount; }
  const Ext2fsProcessor& p;
  Bitmap bits;
};

// X moved by `shift` positions.
template <class X>
struct s_bm : walks<s_bm<X>> {
  s_bm(const X& x, uint32_t shift) : x(x), shift(shift) {}
  bool Holds(uint32_t i) const { return i >= Begin() && i < End() && x.Holds(i - shift); }
  uint32_t Begin() const { return x.Begin() + shift; }
  uint32_t End() const { return x.End() + shift; }
  const X& x;
  uint32_t shift;
};

// X and Y both hold.
template <class X, class Y>
struct a_bm : walks<a_bm<X, Y>> {
  a_bm(const X& x, const Y& y)
      : x(x), y(y), begin(std::max(x.Begin(), y.Begin())),
        end(std::max(begin, std::min(x.End(), y.End()))) {}
  bool Holds(uint32_t i) const { return i >= begin && i < end && x.Holds(i) && y.Holds(i); }
  uint32_t Begin() const { return begin; }
  uint32_t End() const { return end; }
  const X& x;
  const Y& y;
  uint32_t begin, end;
};

// X holds and neither Y nor Z does.
template <class X, class Y, class Z>
struct m2_bm : walks<m2_bm<X, Y, Z>> {
  m2_bm(const X& x, const Y& y, const Z& z) : x(x), y(y), z(z) {}
  bool Holds(uint32_t i) const { return x.Holds(i) && !y.Holds(i) && !z.Holds(i); }
  uint32_t Begin() const { return x.Begin(); }
  uint32_t End() const { return x.End(); }
  const X& x;
  const Y& y;
  const Z& z;
};

// Internal inode slots of the copy in use (slot limit: the internal blocks
// times inodes per block). Counted block by block: one internal block's slots
// are consecutive source inode indices.
struct ri_bm {
  ri_bm(const Ext2fsProcessor& source, uint32_t limit) : source(source), limit(limit) {}
  bool Holds(uint32_t s) const;
  uint32_t Begin() const { return 0; }
  uint32_t End() const { return limit; }
  uint32_t CountSet(uint32_t from, uint32_t to) const;
  uint32_t FindSet(uint32_t from, uint32_t n) const;
  // The n-th free slot at or after from; slots at or past the limit are free.
  uint32_t FindClear(uint32_t from, uint32_t n) const;
  const Ext2fsProcessor& source;
  uint32_t limit;
};

// Rank index over a predicate: entry j = positions where X holds in the first
// j chunks of 128, a chunk where it holds everywhere counting 128.
template <class X>
class f_bm {
 public:
  explicit f_bm(const X& x) : x_(x), begin_(x.Begin()), end_(std::max(x.Begin(), x.End())) {
    const uint32_t length = end_ - begin_;
    total_ = x.CountSet(begin_, end_);
    uint32_t maximum = total_;
    const uint32_t d = length % kChunk;
    if (d != 0 && x.CountSet(end_ - d, end_) == d) maximum += kChunk - d;
    counts_.Resize(length / kChunk + 2, maximum);
    uint32_t running = 0;
    for (uint32_t j = 0; j < counts_.Count(); ++j) {
      counts_.set(j, running);
      const uint64_t c = uint64_t{begin_} + uint64_t{kChunk} * j;
      if (c >= end_) continue;
      const uint32_t l = static_cast<uint32_t>(std::min<uint64_t>(end_ - c, kChunk));
      const uint32_t g = x.CountSet(static_cast<uint32_t>(c), static_cast<uint32_t>(c) + l);
      running += g == l ? kChunk : g;
    }
  }

  uint32_t Begin() const { return begin_; }
  uint32_t End() const { return end_; }
  uint32_t Total() const { return total_; }
  const NumberArray& Counts() const { return counts_; }

  // Positions in [from, to) where X holds.
  uint32_t Count(uint32_t from, uint32_t to) const {
    from = std::max(from, begin_);
    to = std::min(to, end_);
    if (from >= to) return 0;
    if (to - from < kChunk) return Short(from, to);
    const uint32_t up = begin_ + ChunkUp(from) * kChunk;
    const uint32_t down = begin_ + Chunk(to) * kChunk;
    uint32_t n = counts_.get(Chunk(to)) - counts_.get(ChunkUp(from));
    if (from < up) n += Short(from, up);
    if (down < to) n += Short(down, to);
    return n;
  }
  uint32_t Below(uint32_t p) const { return Count(begin_, p); }

  // The n-th position (from 0) at or after from where X holds; kNone.
  uint32_t Find(uint32_t from, uint32_t n) const {
    uint32_t b = std::max(from, begin_);
    if (b >= end_) return kNone;
    if ((b - begin_) % kChunk != 0) {
      const uint32_t c = static_cast<uint32_t>(std::min<uint64_t>(begin_ + uint64_t{ChunkUp(b)} * kChunk, end_));
      const uint32_t g = Short(b, c);
      if (n < g) return g == c - b ? b + n : x_.FindSet(b, n);
      n -= g;
      b = c;
      if (b >= end_) return kNone;
    }
    const uint32_t last = (end_ - begin_) / kChunk;
    const uint32_t j0 = Chunk(b);
    if (n >= counts_.get(last + 1) - counts_.get(j0)) return kNone;
    n += counts_.get(j0);
    uint32_t lo = j0, hi = last;
    while (lo < hi) {
      const uint32_t mid = (lo + hi + 1) / 2;
      if (n < counts_.get(mid)) hi = mid - 1;
      else lo = mid;
    }
    const uint32_t r = n - counts_.get(lo);
    const uint64_t at = begin_ + uint64_t{kChunk} * lo;
    if (counts_.get(lo + 1) - counts_.get(lo) == kChunk) return at + r < end_ ? static_cast<uint32_t>(at + r) : kNone;
    return x_.FindSet(static_cast<uint32_t>(at), r);
  }

  // The n-th position from begin where X does not hold; positions at or past
  // the end count as not holding.
  uint32_t FindClear(uint32_t n) const {
    const uint32_t length = end_ - begin_;
    const uint32_t freeBelowEnd = length - total_;
    if (n >= freeBelowEnd) return end_ + (n - freeBelowEnd);
    // Free positions in the first j chunks, j up to the last whole chunk.
    auto freeIn = [&](uint32_t j) { return kChunk * j - counts_.get(j); };
    uint32_t lo = 0, hi = length / kChunk;
    while (lo < hi) {
      const uint32_t mid = (lo + hi + 1) / 2;
      if (n < freeIn(mid)) hi = mid - 1;
      else lo = mid;
    }
    const uint32_t r = n - freeIn(lo);
    const uint32_t at = begin_ + kChunk * lo;
    if (counts_.get(lo + 1) == counts_.get(lo)) return at + r;
    return x_.FindClear(at, r);
  }

 private:
  uint32_t Chunk(uint32_t x) const { return (x - begin_) / kChunk; }
  uint32_t ChunkUp(uint32_t x) const { return (x - begin_ + kChunk - 1) / kChunk; }
  // [a, b) within the range and shorter than a chunk.
  uint32_t Short(uint32_t a, uint32_t b) const {
    const uint32_t o = counts_.get(ChunkUp(b)) - counts_.get(Chunk(a));
    if (o == 0) return 0;
    if (o == kChunk * (ChunkUp(b) - Chunk(a))) return b - a;
    return x_.CountSet(a, b);
  }

  const X& x_;
  uint32_t begin_, end_, total_ = 0;
  NumberArray counts_;
};

}  // namespace volcore::ext2
