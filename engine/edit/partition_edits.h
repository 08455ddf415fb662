// partition_edits.h --- the partition edit commands: create, copy, modify, their placement and commit
#pragma once

namespace volcore {

// Fills the empty edit entries of the command extension table (begin,
// parameters, commit, edit properties, drop).
void registerPartitionEdits();

}  // namespace volcore
