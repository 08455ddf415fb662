// host_path.h --- resolving names against a host directory; the NT and 9x path forms
#pragma once

#include <string>

// Resolves `name` against the directory path `dir` (ending with "\", or empty
// for the machine level). Drive names ("C:x", "C:\x"), rooted names ("\x"),
// UNC names ("\\srv\share\x"), "\\?\" and "\\?\UNC\" forms and relative names
// are understood; "/" separates like "\". The answer ends with "\"; it may be
// empty (".." above a drive root: the machine level). False for a name that
// cannot be parsed (bad characters, a part over 255 characters, a part below
// the machine level, ...).
bool parse_host_path(const std::u16string& dir, const char16_t* name, std::u16string* out);

// The NT long form of a resolved path: "\\?\C:\x" or "\\?\UNC\srv\share\x",
// without the final "\". False for the empty path.
bool add_long_path_prefix(const std::u16string& resolved, std::u16string* out);

// The Windows 9x form: without the final "\", in the ANSI code page, at most
// 260 bytes. False when the conversion gives nothing.
bool ansi_path(const std::u16string& resolved, std::string* out);
