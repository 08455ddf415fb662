// file_operations.h --- deleting now, or at the next start of Windows when an item is in use
//
// Whatever cannot go now is handed to move_file_at_reboot (host/restart.h),
// which then sets restart_needed and counts the folder's scheduled entries
// in scheduled_in_folder.
#pragma once

#include "library/fxwstring.h"

// Deletes a file (a quoted path loses its quotes); a missing file is success.
// A file in use is scheduled for deletion at the next start; false when it
// can be neither deleted nor scheduled (it cannot even be opened).
bool delete_file_or_schedule(const FXWString& path);

// Removes a folder now, else schedules its removal.
bool remove_directory_or_schedule(const FXWString& path);

// Deletes the files that lie directly in `folder` (names beginning with "."
// and subfolders stay), then removes the folder and up to `levels` - 1 of
// its parents while they are empty. A missing folder is success. False for an
// empty path, for a file that could be neither deleted nor scheduled, or when
// a folder that was empty could not be removed or scheduled.
bool delete_folder(const FXWString& folder, int levels);

// Removes `folder` when it is empty, then its parent, `levels` folders at
// most. A folder that is not empty ends the walk with success; a path
// without "\" above the removed folder ends it with false.
bool remove_empty_parents(const FXWString& folder, int levels);

// Whether `folder` holds no more entries (names beginning with "." aside)
// than scheduled_in_folder: what is left already waits for the next start.
// A folder that cannot be searched counts as empty.
bool is_directory_empty(const FXWString& folder);

// The desktop folder as a file-system path; false (path empty) when the
// shell has none.
bool get_desktop_folder(FXWString& path);

// From the Windows version word.
bool isWindowsNT4();
bool isWindowsXP();
