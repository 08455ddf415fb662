// md5.h --- the MD5 message digest of RFC 1321, used by the archive's password record
#pragma once

#include <cstddef>
#include <cstdint>

namespace volcore {

// RFC 1321 state: four chaining words, the byte count so far and one block.
struct MD5Context {
  uint32_t state[4];
  uint64_t count;  // bytes hashed so far
  uint8_t buffer[64];
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const void* data, size_t length);
// Writes the 16-byte digest and wipes the context.
void MD5Final(uint8_t digest[16], MD5Context* ctx);
// Folds one 64-byte block into the chaining words.
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

}  // namespace volcore
