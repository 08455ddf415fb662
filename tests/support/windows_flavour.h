// Pins the Windows flavour the stand-in answers for, for one test.
#pragma once

#include <optional>
#include <string>

namespace stvtest {

// Sets STAVEMARK_WINDOWS to `flavour` ("nt", "9x", "win95", "nt4", ...) for
// as long as it lives, and gives back what the run had set. A test whose
// expectations hold for one flavour only holds one, so that the suite passes
// whatever the environment of the run says; programs the test starts inherit
// it.
class WindowsFlavour {
 public:
  // Keeps the run's flavour until use() picks one.
  WindowsFlavour();
  explicit WindowsFlavour(const char* flavour);
  ~WindowsFlavour();
  WindowsFlavour(const WindowsFlavour&) = delete;
  WindowsFlavour& operator=(const WindowsFlavour&) = delete;

  // Switches to a flavour; the run's own is still given back at the end.
  void use(const char* flavour);

 private:
  std::optional<std::string> saved_;
};

}  // namespace stvtest
