// archive_holder.h --- ArchiveHolder: the image archive that the restore and explore pages opened
//
// The holder opens the archive through the application's media prompt (so a
// missing volume is asked about), hands the reader to the engine (command
// 41), which builds the archive's computer and owns the reader from then
// on, and closes that computer again. A protected archive waits with its
// reader until the password is accepted.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

class TallowinApp;
class ri_dir;

namespace volcore {
class BackupImageReaderImp;
}

class ArchiveHolder {
 public:
  explicit ArchiveHolder(TallowinApp* app);
  // Frees a reader that never reached the engine.
  ~ArchiveHolder();
  ArchiveHolder(const ArchiveHolder&) = delete;
  ArchiveHolder& operator=(const ArchiveHolder&) = delete;

  // Opens the archive `name` (volume number before its extension) in
  // `locator`. An unprotected archive is handed to the engine at once; a
  // protected one stays password-pending. False when it cannot be read.
  bool open(ri_dir* locator, const FXWString& name);
  // Whether `text` is the pending archive's password; false when nothing is
  // pending. The text's 8-bit form is wiped after the check.
  bool checkPassword(const FXWString& text);
  // Hands the reader to the engine unless done already; false without one.
  bool unlock();
  // Closes the archive's computer in the engine when it was opened there.
  void close();

  uint8_t opened = 0;
  uint8_t passwordPending = 0;
  volcore::BackupImageReaderImp* reader = nullptr;
  TallowinApp* application = nullptr;
};

// The archive reader of `name` in `locator`, asking the application's media
// prompt for missing volumes; null when the archive cannot be read.
volcore::BackupImageReaderImp* createArchiveReader(ArchiveHolder* holder, ri_dir* locator, const FXWString& name);

// Splits `name` at its last "." into the part before it and the part from
// the dot on; without a dot the extension is empty. Always true.
bool splitAtLastDot(const FXWString& name, FXWString& extension, FXWString& prefix);

// Why the archive at `path` could not be opened: corrupted when the file
// exists, else missing; the path shows as written, never as mark-up.
FXWString archiveOpenFailureText(const FXWString& path, bool exists);
