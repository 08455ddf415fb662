// folder_guard.h --- whether a folder named by the registry may be emptied
//
// The program, working and recorder folders come from registry values that
// anything may have written. A folder is taken only when it plainly is the
// product's own: an absolute path shorter than MAX_PATH of an existing folder
// (not a link, not a mount of its own) that is the user's own (owned by the
// user, writable by nobody else, no host system folder, whatever bind mount
// it is reached through: win32::HeldFolder::usersOwn); not a drive root,
// not the Windows or system folder, not the user's home or desktop folder
// nor a parent of one of these; holding
// one of the files the installation puts there and no file that no
// installation puts anywhere (installed_by_setup). The folder is resolved
// once and handed back held, so that what is emptied is what was checked.
#pragma once

#include <initializer_list>
#include <memory>

#include "library/fxwstring.h"
#include "platform/win32/held_folder.h"

// `markers`: file names of which the folder must hold at least one.
// `scratch`: the name of the product's own subfolder that may also be a
// link (removed as such), or null. Null when the folder is refused.
std::unique_ptr<win32::HeldFolder> hold_product_folder(const FXWString& folder, const FXWString& desktop,
                                                       std::initializer_list<const char16_t*> markers,
                                                       const char* scratch = nullptr);
