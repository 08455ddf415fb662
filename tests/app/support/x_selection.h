// x_selection.h --- what a window of the test display offers as the primary selection
#pragma once

#include <string>

namespace stvtest {

// The primary selection as Latin-1 text; empty when nobody owns it or the
// owner does not answer within a few seconds.
std::string primary_selection();

}  // namespace stvtest
