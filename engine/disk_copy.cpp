// disk_copy.cpp --- command 28: a whole disk copied onto the current disk, also from an archive
#include "engine/disk_copy.h"

#include "engine/command_extensions.h"

namespace volcore {

void registerDiskCopy() {
  CommandExtensions& ext = commandExtensions();
  (void)ext;
}

}  // namespace volcore
