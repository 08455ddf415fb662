// password.h --- the archive's password record: MD5-crypt digest over a binary salt
//
// The record only guards the program's access to an archive; the archive's
// data are not enciphered.
#pragma once

#include <cstddef>
#include <cstdint>

namespace volcore {

constexpr size_t kPasswordRecordSize = 20;  // 4 salt bytes, then the 16-byte digest
constexpr size_t kPasswordSaltSize = 4;

// Reads the 4 salt bytes at record[0..3] and writes the MD5-crypt digest of the
// password ("$1$" magic, 1000 rounds, raw result) to record[4..19].
void MD5Crypt(uint8_t record[kPasswordRecordSize], const void* password, size_t length);

// True when the password gives the digest stored in the record; all 16 bytes are compared.
bool PasswordMatches(const uint8_t record[kPasswordRecordSize], const void* password,
                     size_t length);

}  // namespace volcore
