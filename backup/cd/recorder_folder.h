// recorder_folder.h --- where the recorder programs are installed, from the product's settings
#pragma once

#include "library/fxwstring.h"

namespace backupmedia {

// The default value of HKEY_LOCAL_MACHINE "Software\Korvane\CDRecord". False
// (and `folder` empty) when the key or value is missing.
bool ReadRecorderFolder(FXWString& folder);

}  // namespace backupmedia
