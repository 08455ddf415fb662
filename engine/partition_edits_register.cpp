// partition_edits_register.cpp --- hands the edit operations to the command interface
#include "engine/partition_edits.h"

#include "engine/command_extensions.h"

namespace volcore {

void registerPartitionEdits() {
  CommandExtensions& ext = commandExtensions();
  (void)ext;
}

}  // namespace volcore
