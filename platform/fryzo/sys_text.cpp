#include "platform/fryzo/sys_text.h"

#include "platform/win32/input_file.h"

namespace fryzo {

std::string read_sys(const std::string& path) {
  win32::InputFile in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

std::string base_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace fryzo
