// file_operations.h --- deleting now, or at the next start of Windows when an item is in use
//
// Whatever cannot go now through its held folder is only scheduled for the
// next start by move_file_at_reboot (host/restart.h), which then sets
// restart_needed and counts the folder's scheduled entries in
// scheduled_in_folder; nothing is deleted by a path after that. What is
// scheduled is named by the Windows path of the object held, and only when
// that path leads back to it: otherwise it stays and the answer is false.
// Folders are resolved once and held without following links
// (platform/win32/held_folder.h): a link inside is removed as a link, never
// followed, and a folder that is a mount of its own is neither emptied nor
// removed.
#pragma once

#include "library/fxwstring.h"
#include "platform/win32/held_folder.h"

// Deletes a file (a quoted path loses its quotes); a missing file is success.
// Its folder is resolved once and the file deleted relative to it (a link
// goes as a link). A file in use is scheduled for deletion at the next
// start; false when it can be neither deleted nor scheduled (it cannot even
// be opened, or no path names it) and when its folder cannot be held.
bool delete_file_or_schedule(const FXWString& path);

// Removes a folder now, else schedules its removal. A missing folder is
// success; a link or a file in its place is left alone (false).
bool remove_directory_or_schedule(const FXWString& path);

// Deletes the files that lie directly in `folder` (names beginning with "."
// and subfolders stay), then removes the folder and up to `levels` - 1 of
// its parents while they are empty. A missing folder is success. False for an
// empty path, a path of MAX_PATH or more (or, on Windows 9x, one that does
// not fit its ANSI buffers), a link or a mount in the folder's place, a
// folder that is not the user's own (win32::HeldFolder::usersOwn: a host
// system folder, another user's folder, one others may write to), for a
// file that could be neither deleted nor scheduled, or when a folder that was
// empty could not be removed or scheduled.
bool delete_folder(const FXWString& folder, int levels);

// Removes `folder` when it is empty, then its parent, `levels` folders at
// most. A folder that is not empty ends the walk with success; a path
// without "\" above the removed folder ends it with false.
bool remove_empty_parents(const FXWString& folder, int levels);

// delete_folder over a folder already held. `only_installed`: only files an
// installation places go (installed_by_setup); any other file stays and
// makes the answer false. The walk up goes at most `text_parents` folders
// above the folder (beyond them: false) and, with `stop_at`, removes no
// parent outside that folder; it stops with success at a mount or a folder
// that is not the user's own (the folder itself included).
bool empty_held_folder(win32::HeldFolder& folder, bool only_installed, int levels, int text_parents,
                       const win32::HeldFolder* stop_at);

// remove_empty_parents over a folder already held, with the limits of
// empty_held_folder. The folder held afterwards is the last one left.
bool remove_held_parents(win32::HeldFolder& folder, int levels, int text_parents, const win32::HeldFolder* stop_at);

// Whether `folder` holds no more entries (names beginning with "." aside)
// than scheduled_in_folder: what is left already waits for the next start.
// A folder that cannot be searched counts as empty.
bool is_directory_empty(const FXWString& folder);

// The desktop folder as a file-system path; false (path empty) when the
// shell has none.
bool get_desktop_folder(FXWString& path);

// Test seam: called each time a removal through a held folder has failed,
// before anything of it is scheduled, so that a test can change the tree at
// that very moment. Null in the programs.
extern void (*after_held_removal_failed)();

// From the Windows version word.
bool isWindowsNT4();
bool isWindowsXP();
