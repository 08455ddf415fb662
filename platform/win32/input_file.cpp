// input_file.cpp --- an input stream on a descriptor opened close-on-exec
#include "platform/win32/input_file.h"

#include <fcntl.h>
#include <unistd.h>

namespace win32 {
namespace {

int OpenForReading(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

}  // namespace

InputFile::InputFile(const std::string& path) : InputFile(OpenForReading(path)) {}

InputFile::InputFile(int fd) : std::istream(nullptr), buffer_(fd, std::ios::in | std::ios::binary) {
  rdbuf(&buffer_);
  if (!buffer_.is_open()) {
    // The buffer did not take the descriptor: it is still ours.
    if (fd >= 0) ::close(fd);
    setstate(std::ios::failbit);
  }
}

}  // namespace win32
