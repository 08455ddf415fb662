// text_case.h --- comparing names without regard to case, as the system's atoms and faces are
#pragma once

#include <string>

namespace win32 {

// True when the two texts are equal after Unicode case folding.
bool SameTextNoCase(const std::u16string& a, const std::u16string& b);

}  // namespace win32
