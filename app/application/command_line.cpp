// command_line.cpp --- the main program's arguments
#include "app/application/command_line.h"

#include <cstring>

#include "app/application/shell_command.h"
#include "platform/win32/registry.h"

namespace {

// Fills a StartCommand in one forward pass over the arguments, comparing case-sensitively and
// fetching shell commands from the registry as they turn up.
constexpr char kDismount[] = "-dismount";
constexpr char kMount[] = "/mount:";
constexpr char kShell[] = "/shell:";

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

void scanCommandLine(int argc, char** argv, StartCommand& start) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, kDismount) == 0) {
      // The mode and path of a shell command read earlier in the scan stay set.
      start.dismountRequested = true;
      return;
    }
    if (startsWith(argument, kMount)) {
      const char* path = argument + sizeof kMount - 1;
      // Counting stops at 260, so a path of 259 bytes is kept, while a longer one only clears what
      // an earlier "/shell:" set.
      const size_t length = strnlen(path, kStartPathLimit + 1);
      start.startMode = 0;
      start.startArchivePath.reset();
      if (length <= kStartPathLimit) {
        start.startMode = 1;
        start.startArchivePath = std::make_unique<char[]>(kStartPathLimit + 1);
        std::memcpy(start.startArchivePath.get(), path, length);
        start.startArchivePath[length] = 0;
      }
      return;
    }
    if (startsWith(argument, kShell)) {
      HKEY key = nullptr;
      bool opened = false;
      openShellCommand(&key, &opened, argument + sizeof kShell - 1);
      // A command that cannot be opened leaves the result of an earlier one in place.
      if (opened) {
        start.startMode = 0;
        start.startArchivePath.reset();
        readShellCommand(key, &start.startMode, &start.startArchivePath);
      }
      // Windows removes the key deleted by readShellCommand only when its last handle is closed.
      if (key != nullptr) RegCloseKey(key);
    }
  }
}
