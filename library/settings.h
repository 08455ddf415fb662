// settings.h --- the application's settings store over the registry
//
// Sections of string entries kept under Software\<vendor>\<application> in
// HKEY_CURRENT_USER, with defaults from HKEY_LOCAL_MACHINE and the shared
// "Desktop" and vendor keys. FOX on this machine keeps its own settings in a
// file under $HOME and knows no registry; the application calls readAll after
// the toolkit has started and writeAll before it ends, and reads and writes
// entries with the toolkit's usual calls in between.
#pragma once

#include <fx.h>

#include <cstddef>

#include "host/file_interfaces.h"
#include "library/fxwstring.h"
#include "platform/win32/registry.h"

class FXKRegistry : public FX::FXRegistry {
 public:
  FXKRegistry(const FXWString& applicationKey, const FXWString& vendorKey);

  // Reads HKEY_LOCAL_MACHINE and then HKEY_CURRENT_USER: each one's
  // Software\Desktop, then Software\<vendor>\<vendor> and
  // Software\<vendor>\<application> (Software\<application> without a
  // vendor). Later keys replace earlier entries; only entries of the user's
  // application key are marked to be written back. True when any key was read.
  bool readAll();

  // Writes the marked entries to HKEY_CURRENT_USER's application key after
  // removing its old sections. True when nothing had changed or all went well.
  bool writeAll();

  // File hooks: settings files are opened through the host file layer.
  i_file* openRead(const FXWString& name);
  o_file* openWrite(const FXWString& name);
  // One line into `buffer` (at most size - 1 bytes, CR dropped, LF not kept,
  // zero-terminated). False at the end of the file (status 2 on the file).
  static bool readLine(char* buffer, size_t size, i_file* file);
  static void close(file_object* file, bool written);
  // A short write sets status 4 on the file.
  static void writeText(const char* text, o_file* file);
  static void writeNewline(o_file* file);

 private:
  bool readKey(HKEY root, const FXWString& path, bool mark);
  bool writeApplicationKey();
};

// Appends at most `n` bytes of `source` to `destination` and terminates it.
char* append_bounded(char* destination, const char* source, size_t n);
