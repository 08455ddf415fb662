// recorder_folder.cpp --- the recorder folder setting in the registry
#include "backup/cd/recorder_folder.h"

#include "host/restart.h"

namespace backupmedia {

bool ReadRecorderFolder(FXWString& folder) {
  // The key carries the maker's name; the folder is its unnamed value.
  return read_registry_string(HKEY_LOCAL_MACHINE, FXWString(u"Software\\Korvane\\CDRecord"),
                              FXWString(u""), folder);
}

}  // namespace backupmedia
