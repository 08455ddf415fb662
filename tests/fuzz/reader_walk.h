// Walking an opened archive the way its users do: shared by the targets that
// open archives (from one stream, from volume files, for restoring).
#pragma once

#include <cstdint>
#include <vector>

#include "backup/archive/reader.h"

namespace stvfuzz {

// A small valid archive (a disk item and a partition item), built in memory.
const std::vector<uint8_t>& SeedArchive();

// Comments, password, every item's records, and the first sectors of every
// partition and disk stream (bounded, whatever the records claim).
void WalkReader(volcore::BackupImageReaderImp& reader);

}  // namespace stvfuzz
