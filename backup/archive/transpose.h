// transpose.h --- byte-planar transposition of archive tables and records
#pragma once

#include <cstddef>
#include <cstdint>

namespace volcore {

// Rearranges b rows of a bytes (byte j of row i at i * a + j) in place into
// column order: the byte at p moves to p / a + b * (p mod a). With (row length,
// row count) it stores all first bytes, then all second bytes, ...; calling it
// again with the arguments swapped restores the rows.
void TransposeBytes(uint8_t* buffer, size_t a, size_t b);

}  // namespace volcore
