// x_selection.h --- what a window of the test display offers as the primary selection
#pragma once

#include <string>

namespace stvtest {

// The primary selection as Latin-1 text; empty when nobody owns it or the
// owner does not answer (it stood still, or kept working past the bound:
// see wait_while_working).
std::string primary_selection();

}  // namespace stvtest
