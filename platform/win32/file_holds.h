// file_holds.h --- another process's hold on a file, as the file calls see it
#pragma once

namespace win32 {

// A POSIX record lock of another process over any byte of the open file `fd`.
// `type` is what the caller wants to do: F_RDLCK to read or write it,
// F_WRLCK to delete it (any lock holds it then).
bool HeldElsewhere(int fd, short type);

}  // namespace win32
