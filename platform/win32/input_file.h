// input_file.h --- a file read as a stream, opened close-on-exec
//
// std::ifstream opens without close-on-exec, so a program another thread
// starts meanwhile would inherit the descriptor. This stream reads like an
// ifstream opened for input: a file that cannot be opened leaves it failed.
#pragma once

#include <ext/stdio_filebuf.h>

#include <istream>
#include <string>

namespace win32 {

class InputFile : public std::istream {
 public:
  explicit InputFile(const std::string& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

 private:
  explicit InputFile(int fd);

  __gnu_cxx::stdio_filebuf<char> buffer_;
};

}  // namespace win32
