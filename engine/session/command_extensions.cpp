// command_extensions.cpp --- the table of module operations behind the edit and imaging commands
#include "engine/session/command_extensions.h"

namespace volcore {

CommandExtensions& commandExtensions() {
  static CommandExtensions table;
  return table;
}

}  // namespace volcore
