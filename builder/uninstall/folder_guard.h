// folder_guard.h --- whether a folder named by the registry may be emptied
//
// The program, working and recorder folders come from registry values that
// anything may have written. Emptying one deletes every file in it, so a
// folder is taken only when it plainly is the product's own: an absolute
// path of an existing folder that is not a drive root, not the Windows or
// system folder, not the user's home or desktop folder nor a parent of one of
// these, and that holds one of the files the installation puts there.
#pragma once

#include <initializer_list>

#include "library/fxwstring.h"

// `markers`: file names of which the folder must hold at least one.
bool folder_may_be_emptied(const FXWString& folder, const FXWString& desktop,
                           std::initializer_list<const char16_t*> markers);
