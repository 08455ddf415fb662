// registry_operations.h --- string values written and deleted, and filter-list entries taken out
#pragma once

#include <cstdint>

#include "library/fxwstring.h"
#include "platform/win32/registry.h"

// Creates or opens the key (volatile on request: a new key then lasts until
// the next start of Windows) and sets the value through the ANSI calls with
// its terminator. Key, name and data must each fit 1024 bytes in the ANSI
// code page; false on any failure.
bool write_registry_string(HKEY root, const FXWString& key_path, const FXWString& value_name,
                           const FXWString& data, bool is_volatile, DWORD type);

// Deletes one value; false when the key, the value or the rights are missing.
bool delete_registry_value(HKEY root, const FXWString& key_path, const FXWString& value_name);

// Takes the first `entry` (ASCII case ignored) out of the REG_MULTI_SZ value,
// keeping every other string and the list's end mark. The walk stays inside
// the value's size: a list that lacks its final empty string ends at its
// size. Answers a Win32 error; a missing key or value, another type, an
// empty value or a list without the entry answer 0 with nothing changed.
LONG remove_multi_sz_entry(HKEY root, const char* key_path, const char* value_name, const char* entry);
