// Engine sessions over fixture disk images, and the hooks tests listen on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/disk_image.h"

namespace sessiontest {

// Starts a session (journal on) over exactly these images; ends it at scope end.
class Session {
 public:
  explicit Session(const std::vector<std::string>& images, uint32_t flags = 0x100);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
};

// Selects the first disk of the local computer, then partition `number`
// (scheme 0) with command 29; answers the status.
uint8_t selectPartition(int number);

// The status byte of the last command (query 88).
uint8_t status();

// Every report hook call since reset.
struct Report {
  uint32_t item, object;
  uint8_t code;
};
void resetReports();
const std::vector<Report>& reports();

// The last command failed with status `failed` for the write error, which
// it reported once (for `item`, unless that is 0).
::testing::AssertionResult endedWithWriteError(uint8_t failed, uint32_t item = 0);

// A label block of 64 bytes: the text padded with spaces to `length`, then zeros.
std::vector<uint8_t> labelBlock(const std::string& text, size_t length);

}  // namespace sessiontest
