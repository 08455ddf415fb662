// partition_edits_register.cpp --- hands the edit operations to the command interface
#include "engine/edit/partition_edits.h"

#include "engine/session/command_extensions.h"
#include "engine/edit/edit_internal.h"

namespace volcore {

void registerPartitionEdits() {
  // An edit left open when the last session ended points at its freed model.
  resetEditModule();
  CommandExtensions& ext = commandExtensions();
  // Tests may have put doubles in the table; only empty entries are filled.
  if (!ext.beginEdit) ext.beginEdit = beginEdit;
  if (!ext.editParameter) ext.editParameter = editParameter;
  if (!ext.commitEdit) ext.commitEdit = commitEdit;
  if (!ext.editProperty) ext.editProperty = editProperty;
  if (!ext.dropEdit) ext.dropEdit = dropEdit;
}

}  // namespace volcore
