// image_creation.h --- archive writers for image creation
//
// The wizard's own steps (marking the imaged items, preparing the writer,
// starting the commit) are members of FXKTallowinWizard in
// image_creation.cpp; these make the writers.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

class ArchiveHolder;
class o_dir;

namespace volcore {
class BackupImageBuilderImp;
}

// The volume limit that fills each medium.
constexpr uint64_t kFillEachMedium = 0xFFFFFFFFFFFFFFFEull;

// A builder writing the archive `name` (volume number before its extension)
// into `fileSpace`, volumes of at most `limit` bytes, asking the holder's
// application about volumes and media; null when the folder cannot take a
// new file, `status` (when given) then saying why.
volcore::BackupImageBuilderImp* createFileArchiveWriter(ArchiveHolder* holder, o_dir* fileSpace,
                                                        const FXWString& name, uint64_t limit,
                                                        uint8_t* status = nullptr);

// A builder writing the archive `name` onto the CD recorder at `address`
// through the recorder programs of the product's settings, one medium after
// the other; null when the settings name no usable folder or the address
// does not fit its 16-byte record (it is never cut to name another device).
volcore::BackupImageBuilderImp* createCdArchiveWriter(ArchiveHolder* holder, const FXWString& name,
                                                      const FXWString& address, uint8_t* status = nullptr);
