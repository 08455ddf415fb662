// shell_command.h --- the one-shot shell command and the installation state
//
// Another program leaves a command under HKEY_LOCAL_MACHINE
// "Software\Korvane\Stavemark\ShellCommand\<name>" (DWORD "OpCode": its low
// byte is the start mode; string "Parameters": the archive path) and starts
// the program with "/shell:<name>"; the key is read once and deleted.
//
// The name comes from the command line and picks which key is opened with
// full access and deleted, so only one plain key name is taken: not empty,
// no "\", not "." or "..", at most 255 characters. Anything else would name
// ShellCommand itself or a key elsewhere, and is ignored.
#pragma once

#include <cstdint>
#include <memory>

#include "library/fxwstring.h"
#include "platform/win32/registry.h"

// The longest "Parameters" text taken, in bytes without the terminator; a
// longer value is not used (a path never is that long).
constexpr uint32_t kShellParametersLimit = 259;

// Whether `name` (system code page) may name a shell command.
bool shellCommandNameValid(const char* name);
// "Software\Korvane\Stavemark\ShellCommand\" followed by `name`.
std::unique_ptr<char[]> shellCommandKeyPath(const char* name);

// Opens the command's key with full access; `opened` tells whether it did
// (never for a name that is not valid).
void openShellCommand(HKEY* key, bool* opened, const char* name);
// Reads the mode and the path (a new buffer, or null) and deletes the key in
// every case. True only when both values were read.
bool readShellCommand(HKEY key, uint8_t* mode, std::unique_ptr<char[]>* path);
// Deletes the opened key itself.
bool deleteShellCommand(HKEY key);

// False while the product's installation (`installing` true) or removal
// (false) waits for a restart on the NT family: the default value of
// HKEY_LOCAL_MACHINE "Software\<product>" is "1" or "0" exactly. True on
// Windows 9x and whenever the value cannot be read.
bool isInstallComplete(bool installing);
// The same for the product's short name as a program's own catalogue holds it
// (stvkit keeps it under another id than the main program).
bool isInstallComplete(bool installing, const FXWString& productName);
