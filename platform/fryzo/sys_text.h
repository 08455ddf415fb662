// sys_text.h --- reading the one-line values of /sys
#pragma once

#include <string>

namespace fryzo {

// The first line of a /sys file, without its newline; empty when it cannot be read.
std::string read_sys(const std::string& path);

// What follows the last slash of a path ("sda" of "/dev/sda").
std::string base_name(const std::string& path);

}  // namespace fryzo
