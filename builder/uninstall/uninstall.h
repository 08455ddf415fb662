// uninstall.h --- removing the product: registry entries, shared components, shortcut, drivers, folders
//
// The steps run in a fixed order; the step mask picks them (run_uninstall
// always passes kAllSteps). Components the maker's products share go only
// with the last product registered for them.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

namespace uninstall_steps {
constexpr uint32_t kRegistry = 1;     // registry entries and shared registrations
constexpr uint32_t kShared = 2;       // shared components, recorder and working folders
constexpr uint32_t kProgram = 4;      // desktop shortcut and program folder
constexpr uint32_t kDrivers = 8;
constexpr uint32_t kAllSteps = 15;
}  // namespace uninstall_steps

// True when every step that counts succeeded: the uninstall key's folders
// and the desktop folder were found (else nothing is removed), and the
// drivers, the program folder and the working folder went (or wait for the
// next start). A registry-named folder that does not pass the checks of
// folder_guard.h is not touched and makes the answer false; so does a file
// left in a product folder that no installation places, a mount in place
// of "~Temp", or anything that can neither go now nor wait for the next
// start under a path that names it (the working folder's "~Temp" too).
// Empty parents go only up to the folder that holds the program folder (the
// product's install root, taken only from a program folder that passes the
// checks), never above it.
bool uninstall_product(uint32_t steps);

// Deletes the component's registration key and its file ("<system>\<file>",
// or "<system>\iosubsys\<file>") when no product is registered in the key
// any more; false otherwise.
bool remove_shared_component(const FXWString& file_name, const FXWString& registration_key, bool in_iosubsys);

// Deletes the maker's CDRecord key and empties the recorder folder (its
// default value) when at most the default value is left; false otherwise.
bool remove_cdrecord();

// NT family: the installation state, HKEY_LOCAL_MACHINE "Software\<product>"
// default value "1" (an installation) or "0" (a removal) awaiting a restart,
// in a volatile key. Windows 9x keeps none: true at once.
bool set_install_state(bool state);
