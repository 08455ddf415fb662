// command_line.h --- the main program's arguments after the toolkit's own
//
// Scanned in order from the second argument: "-dismount" (exact) is noted
// and ends the scan; "/mount:PATH" starts in explore mode with PATH and ends
// the scan; "/shell:NAME" reads and deletes the one-shot shell command NAME
// and the scan goes on (a later one wins); anything else is ignored.
#pragma once

#include <cstdint>
#include <memory>

// The longest start path taken, in bytes: a longer "/mount:" path gives a
// plain start rather than a cut path that names another archive.
constexpr size_t kStartPathLimit = 259;

struct StartCommand {
  bool dismountRequested = false;
  // 0 plain start, 1 explore, else the shell command's operation (2 restore, 3 create).
  uint8_t startMode = 0;
  // The archive path (or the create command's parameter), system code page.
  std::unique_ptr<char[]> startArchivePath;
};

void scanCommandLine(int argc, char** argv, StartCommand& start);
