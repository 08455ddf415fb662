// restart.h --- restarting Windows, moving files at the next start, small system queries
#pragma once

#include <cstdint>
#include <string>

#include "library/fxwstring.h"
#include "platform/win32/registry.h"

// True on Windows 9x (bit 31 of the version word).
bool is_win9x();

// Restarts Windows: on the NT family with the shutdown privilege and without
// asking running programs. Answers ExitWindowsEx's result (false on NT when
// the token or the privilege cannot be had).
bool rebootSystem();

// Moves `source` to `target` (an empty target deletes it) now, or when that
// fails or `delay` is set, at the next start of Windows (MoveFileEx on the NT
// family, WININIT.INI on Windows 9x). `check`: first make sure the source
// opens to read as a file (never opening a link, a folder or a special file:
// win32::OpensToRead). `directory`: the source is a directory. A quoted
// source loses its quotes. On Windows 9x, WININIT.INI is replaced only by a
// fully written new copy; any failure leaves it as it was and answers false,
// and so does a line wininit_rename_line cannot make.
//
// Each operation that is scheduled sets `restart_needed`; `scheduled_in_folder`
// becomes 1 for a directory and grows by one for a file. The uninstaller reads
// and resets both.
bool move_file_at_reboot(const FXWString& source, const FXWString& target, uint8_t check, uint8_t delay,
                         uint8_t directory);
extern bool restart_needed;
extern int scheduled_in_folder;

// One WININIT.INI line "target=source\n" in 8.3 form; "NUL" (or "DIRNUL" for
// a directory) stands for a missing side. A path without a short form (it
// does not exist yet) keeps its own name behind its folder's short form.
// Each 8.3 form must lead back to the very object its path names
// (win32::NamesSameObject): on this host a case twin, or an entry named
// like another's alias, could stand in its place. When one does not, and
// for a path with a character 1 to 31, `out` is left empty: no line.
void wininit_rename_line(std::string* out, const char* target, const char* source, bool source_is_directory);

// One string value of the registry; `out` is emptied first. False for a
// missing key or value or a failed read.
bool read_registry_string(HKEY root, const FXWString& key_path, const FXWString& value_name, FXWString& out);
