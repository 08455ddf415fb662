// bench_tools.h --- what the benchmark programs share: shell steps, and an
// archive written through the engine's command interface
#pragma once

#include <cstdint>
#include <string>

namespace stvbench {

// The exit status of a shell command (128 when it did not exit).
int Run(const std::string& command);
// Runs it; when it fails, says so under the program's name and exits with 2.
void Must(const std::string& command);
// What a shell command printed, without its last line ends.
std::string Output(const std::string& command);
// An ASCII path or name as the archive media take it.
std::u16string U16(const std::string& s);

// In a session with the items to image chosen: the archive "<prefix>.vkz"
// in the working folder, written by command 77, and the session ended. 0
// when done; 5 when the image failed, the engine's reason printed; 4, the
// session left as it is, when no writer could be made.
int WriteArchive(const std::string& prefix);

// In a new session whose only drive is the disk image `disk`: the whole
// disk, its table and its partitions (so that command 28 can put it back
// onto an empty disk), imaged at compression `level` into the archive
// "<prefix>.vkz" in the working folder, with a fixed random stream so that
// every machine makes the same archive. As WriteArchive answers; 3 when the
// disk could not be chosen.
int ImageDisk(const std::string& disk, const std::string& prefix, uint32_t level);

}  // namespace stvbench
