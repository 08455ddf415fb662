// Engine sessions over fixture disk images, and the hooks tests listen on.
#include "tests/session/session_fixture.h"

#include "engine/base/error.h"
#include "engine/base/hooks.h"
#include "engine/command/session.h"
#include "generic/iface.h"

namespace sessiontest {

namespace {
std::vector<Report> gReports;

// Keeps only item, object and code; the flags and the text are dropped, so no test can compare
// them.
void onReport(uint32_t item, uint32_t object, bool, uint8_t code, const char*, bool) {
  gReports.push_back({item, object, code});
}
}  // namespace

Session::Session(const std::vector<std::string>& images, uint32_t flags) {
  // The comma expression calls registerFileSystems() at the first Session of the process only,
  // because a local static is initialised once.
  static const bool registered = (volcore::registerFileSystems(), true);
  (void)registered;
  stvtest::set_disks(images);
  // Set before the session starts, so reports made during the start are kept too.
  engineSetReportHook(onReport);
  resetReports();
  volcore::engineStartSession(flags);
}

Session::~Session() {
  volcore::engineEndSession();
  // Cleared after the session has ended, so its last reports still arrive. The notify hook goes as
  // well, so one that a test installed does not outlive the session.
  engineSetReportHook(nullptr);
  engineSetNotifyHook(nullptr);
}

uint8_t selectPartition(int number) {
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(29, static_cast<uintptr_t>(number));
  return static_cast<uint8_t>(engineQuery(88));
}

uint8_t status() { return static_cast<uint8_t>(engineQuery(88)); }

void resetReports() { gReports.clear(); }
const std::vector<Report>& reports() { return gReports; }

::testing::AssertionResult endedWithWriteError(uint8_t failed, uint32_t item) {
  const unsigned got = status(), last = static_cast<uint8_t>(engineQuery(203));
  bool reported = gReports.size() == 1;
  for (const Report& r : gReports) reported = reported && r.code == volcore::ErrWrite.code && (!item || r.item == item);
  if (got == failed && last == volcore::ErrWrite.code && reported) return ::testing::AssertionSuccess();
  ::testing::AssertionResult result = ::testing::AssertionFailure()
                                      << "status " << got << ", last error " << last << ", reports:";
  // unsigned{} prints the code as a number; a uint8_t would print as a character.
  for (const Report& r : gReports) result << " [item " << r.item << " code " << unsigned{r.code} << "]";
  return result;
}

std::vector<uint8_t> labelBlock(const std::string& text, size_t length) {
  std::vector<uint8_t> b(64, 0);
  // "DATA" with length 11 gives 4 letters, 7 spaces and 53 zeros; a longer text is cut at length.
  for (size_t i = 0; i < length && i < 64; ++i) b[i] = i < text.size() ? text[i] : ' ';
  return b;
}

}  // namespace sessiontest
