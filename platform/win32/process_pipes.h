// process_pipes.h --- child programs started with pipes and an argument array (CreateProcess stand-in)
//
// The recorder programs are started without a shell: the argument vector goes
// to the program as it is, so no byte of an argument can change what runs.
// Descriptors are plain numbers, -1 when absent; they are never inherited by
// other children.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

struct PipedChild {
  int pid = -1;
  int input = -1;   // write end of the child's standard input, or -1
  int output = -1;  // read end of the child's standard output (and error output)
};

// Starts the program at the Windows path `program` (drive letters mapped as
// for files). A name ending in ".exe" that the host lacks runs the file
// without the suffix, as Linux programs have none. `args` is the whole vector,
// its first element included. With `inputPipe` standard input is a pipe
// (child->input), else /dev/null. With `errorsToNull` error output goes to
// /dev/null, else into the output pipe. The program holds no other
// descriptor of this process. On failure answers false with the
// system's text for the error in `failure`, and nothing is left open.
bool StartPipedProcess(const std::u16string& program, const std::vector<std::string>& args,
                       bool inputPipe, bool errorsToNull, PipedChild* child, std::string* failure);

// Reads up to `capacity` bytes; false at the end of the output or on failure.
bool ReadPipe(int fd, void* buffer, uint32_t capacity, uint32_t* got);

// Writes all bytes; false when the child closed its end (no signal is raised)
// or the write failed.
bool WritePipe(int fd, const void* data, uint32_t length);

// Closes a descriptor of this layer; -1 is ignored.
void ClosePipe(int fd);

// Waits without limit for the child to end. True with its exit code when it
// ended by itself; false when it was killed by a signal or cannot be waited for.
bool WaitProcess(int pid, uint32_t* exitCode);

}  // namespace win32
