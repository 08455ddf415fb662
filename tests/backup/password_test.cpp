// Password record: MD5 against RFC 1321 vectors, MD5-crypt against `openssl passwd -1`.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backup/archive/md5.h"
#include "backup/archive/password.h"
#include "tests/support/run.h"

using namespace volcore;

namespace {

// Checks the MD5 routines against known answers, and the password record built on them. Digests
// become hex or crypt's text form, so that they can be compared with fixed strings and with the
// output of the openssl command, run as a child process. A record starts with a 4-byte salt and
// the 16-byte digest follows it; MD5Crypt takes the salt from the record, so the salt must be in
// place before the call.
std::string Hex(const uint8_t* d, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[d[i] >> 4];
    s += digits[d[i] & 15];
  }
  return s;
}

TEST(MD5, Rfc1321Vectors) {
  struct Case {
    std::string in, hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // In the 80-byte input the tenth piece holds bytes 63 to 69 and so straddles the 64-byte block;
  // the empty input gets no update at all.
  for (const Case& c : cases) {
    MD5Context ctx;
    MD5Init(&ctx);
    // Feed in uneven pieces to cross block boundaries.
    for (size_t i = 0; i < c.in.size(); i += 7)
      MD5Update(&ctx, c.in.data() + i, std::min<size_t>(7, c.in.size() - i));
    uint8_t digest[16];
    MD5Final(digest, &ctx);
    EXPECT_EQ(Hex(digest, 16), c.hex) << c.in;
  }
}

// The text form of crypt's MD5 scheme, to compare with openssl.
std::string CryptText(const uint8_t d[16]) {
  static const char* alphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string s;
  // Low six bits come first. Four characters carry a group of 24 bits, two the single byte left
  // over, which makes 22 in all.
  auto put = [&](uint32_t v, int n) {
    while (n-- > 0) {
      s += alphabet[v & 0x3F];
      v >>= 6;
    }
  };
  put((d[0] << 16) | (d[6] << 8) | d[12], 4);
  put((d[1] << 16) | (d[7] << 8) | d[13], 4);
  put((d[2] << 16) | (d[8] << 8) | d[14], 4);
  put((d[3] << 16) | (d[9] << 8) | d[15], 4);
  put((d[4] << 16) | (d[10] << 8) | d[5], 4);
  put(d[11], 2);
  return s;
}

TEST(MD5Crypt, AgreesWithOpensslPasswd) {
  struct Case {
    std::string password, salt;
  } cases[] = {
      {"secret", "abcd"},
      {"x", "ZZ09"},
      {"a much longer password that runs past sixteen bytes", "s.lt"},
      {"exactly16bytes!!", "Q/q1"},
  };
  for (const Case& c : cases) {
    uint8_t record[kPasswordRecordSize] = {};
    std::memcpy(record, c.salt.data(), 4);
    MD5Crypt(record, c.password.data(), c.password.size());
    auto r = stvtest::run_checked({"openssl", "passwd", "-1", "-salt", c.salt, c.password});
    std::string expected = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ("$1$" + c.salt + "$" + CryptText(record + 4), expected) << c.password;
    // The salt must survive the call, since a later check has only the record and the password to
    // go by.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 4), c.salt);
  }
}

TEST(MD5Crypt, WrongPasswordOfSameLengthIsRefused) {
  uint8_t record[kPasswordRecordSize] = {1, 2, 3, 4};
  MD5Crypt(record, "password", 8);
  EXPECT_TRUE(PasswordMatches(record, "password", 8));
  EXPECT_FALSE(PasswordMatches(record, "passwore", 8));
  EXPECT_FALSE(PasswordMatches(record, "passwor", 7));
  record[19] ^= 1;  // the last digest byte takes part in the comparison
  EXPECT_FALSE(PasswordMatches(record, "password", 8));
}

}  // namespace
