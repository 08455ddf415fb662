// factory.cpp --- the creator table, creating, opening and detecting processors
#include "generic/iface.h"

namespace volcore {

// Static storage starts out null, so a kind whose Register function has not run is refused by
// CreateFSProcessor with InvalidFileSystem.
ProcessorCreator ProcessorCreators[kFsKindCount];

namespace {
bool gRegistered = false;
}

bool fileSystemsRegistered() { return gRegistered; }
void markFileSystemsRegistered() { gRegistered = true; }

std::unique_ptr<FSProcessor> CreateFSProcessor(uint8_t kind) {
  if (kind >= kFsKindCount || !ProcessorCreators[kind]) throw InvalidFileSystem();
  std::unique_ptr<FSProcessor> p(ProcessorCreators[kind]());
  if (!p) throw InvalidFileSystem();
  return p;
}

std::unique_ptr<FSProcessor> OpenFileSystem(const PartitionInformation& record, uint8_t kind) {
  if (record.sectorCount == 0) throw Error(ErrInvalidPartitionSize);
  std::unique_ptr<FSProcessor> p = CreateFSProcessor(kind);
  p->Attach(record.device, record.sectorSize, record.startSector, record.sectorCount,
            record.cancelFlag, nullptr, record.bootSectorAddress);
  try {
    p->Open();
  } catch (ErrorInSuperblock& e) {
    // Caught by reference, so the bare rethrow carries the kind filled in here to the caller.
    e.kind = p->GetType();
    throw;
  }
  return p;
}

std::unique_ptr<FSProcessor> DetectFileSystem(const PartitionInformation& record, uint8_t hint) {
  if (hint != 0) {
    try {
      return OpenFileSystem(record, hint);
    } catch (const InvalidFileSystem&) {
    }
  }
  // Starts at 1 because kind 0 accepts any partition and would end the search. Only
  // InvalidFileSystem, which unregistered kinds also raise, moves on to the next kind.
  for (uint8_t kind = 1; kind < kFsKindCount; ++kind) {
    if (kind == hint) continue;
    try {
      return OpenFileSystem(record, kind);
    } catch (const InvalidFileSystem&) {
    }
  }
  // The raw fallback is reserved for hint 0; a nonzero hint with no match fails instead.
  if (hint != 0) throw InvalidFileSystem();
  return OpenFileSystem(record, kFsNone);
}

}  // namespace volcore
