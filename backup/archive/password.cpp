// password.cpp --- MD5-crypt with a 4-byte binary salt
#include "backup/archive/password.h"

#include <algorithm>

#include "backup/archive/md5.h"

namespace volcore {

// Derives a password record with salted, repeated MD5 and checks passwords against one. The caller
// puts the salt at the front of the record before MD5Crypt, which writes the 16-byte digest behind
// it. PasswordMatches repeats the computation with the stored salt.
void MD5Crypt(uint8_t record[kPasswordRecordSize], const void* password, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(password);
  const uint8_t* salt = record;
  MD5Context ctx;

  uint8_t alternate[16];
  MD5Init(&ctx);
  MD5Update(&ctx, p, length);
  MD5Update(&ctx, salt, kPasswordSaltSize);
  MD5Update(&ctx, p, length);
  MD5Final(alternate, &ctx);

  MD5Init(&ctx);
  MD5Update(&ctx, p, length);
  MD5Update(&ctx, "$1$", 3);
  MD5Update(&ctx, salt, kPasswordSaltSize);
  // A 20-byte password takes 16 bytes of alternate, then 4.
  for (size_t left = length; left > 0; left -= std::min<size_t>(left, 16))
    MD5Update(&ctx, alternate, std::min<size_t>(left, 16));
  static const uint8_t kZero = 0;
  // One byte per bit of the length, lowest bit first: length 5 adds a zero, p[0] and a zero;
  // length 0 adds nothing.
  for (size_t i = length; i != 0; i >>= 1) MD5Update(&ctx, (i & 1) ? &kZero : p, 1);
  uint8_t digest[16];
  MD5Final(digest, &ctx);

  // Each round hashes the previous digest, so the rounds cannot be reordered. Round 0 adds neither
  // the salt nor the extra password.
  for (int round = 0; round < 1000; ++round) {
    MD5Init(&ctx);
    if (round & 1)
      MD5Update(&ctx, p, length);
    else
      MD5Update(&ctx, digest, 16);
    if (round % 3) MD5Update(&ctx, salt, kPasswordSaltSize);
    if (round % 7) MD5Update(&ctx, p, length);
    if (round & 1)
      MD5Update(&ctx, digest, 16);
    else
      MD5Update(&ctx, p, length);
    MD5Final(digest, &ctx);
  }
  std::copy(digest, digest + 16, record + kPasswordSaltSize);
  std::fill(alternate, alternate + 16, 0);
}

bool PasswordMatches(const uint8_t record[kPasswordRecordSize], const void* password,
                     size_t length) {
  uint8_t computed[kPasswordRecordSize];
  std::copy(record, record + kPasswordSaltSize, computed);
  MD5Crypt(computed, password, length);
  // Compare every byte without an early exit.
  uint8_t diff = 0;
  for (size_t i = kPasswordSaltSize; i < kPasswordRecordSize; ++i) diff |= computed[i] ^ record[i];
  return diff == 0;
}

}  // namespace volcore
