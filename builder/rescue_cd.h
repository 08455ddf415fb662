// rescue_cd.h --- the bootable rescue CD: boot image and FAT image burnt in one session
#pragma once

#include <string>

#include "builder/rescue_ui.h"
#include "host/file_interfaces.h"
#include "library/fxwstring.h"

// Burns the rescue CD in the recorder `device` ("dev=1,0,0"); true when it
// was written. Missing files are reported before the recorder is started.
bool build_rescue_cd(const FXWString& device, rescue_ui& ui);

// Burns the session with the recorder programs in `folder`; takes over and
// deletes both files.
bool BurnBootableCD(const FXWString& folder, const std::string& device, si_file* boot, si_file* fat);
