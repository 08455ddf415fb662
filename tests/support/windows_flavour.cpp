/*
 * Pins STAVEMARK_WINDOWS for an object's life: construction saves the value, use() overwrites it,
 * and the destructor restores it, or unsets it where none was saved.
 */
#include "tests/support/windows_flavour.h"

#include <cstdlib>

namespace stvtest {

WindowsFlavour::WindowsFlavour() {
  if (const char* run = std::getenv("STAVEMARK_WINDOWS")) saved_ = run;
}

WindowsFlavour::WindowsFlavour(const char* flavour) : WindowsFlavour() { use(flavour); }

WindowsFlavour::~WindowsFlavour() {
  if (saved_) setenv("STAVEMARK_WINDOWS", saved_->c_str(), 1);
  else unsetenv("STAVEMARK_WINDOWS");
}

void WindowsFlavour::use(const char* flavour) { setenv("STAVEMARK_WINDOWS", flavour, 1); }

}  // namespace stvtest
