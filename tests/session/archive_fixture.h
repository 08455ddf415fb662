// archive_fixture.h --- opening the tests' password-protected archives as the user interface does
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace volcore {
class BackupImageBuilderImp;
class BackupImageReaderImp;
}

namespace sessiontest {

inline constexpr const char* kArchivePassword = "s3cret";

// A builder writing the archive `prefix` plus ".vkz", split into volumes of
// `splitBytes`, protected with kArchivePassword; null on failure. Command 77
// takes it over.
volcore::BackupImageBuilderImp* newArchiveBuilder(const std::string& prefix, uint64_t splitBytes);

// The running session's first disk imaged whole (commands 6, 31, 78, 77)
// into the archive `prefix`, as newArchiveBuilder writes it; the failure's
// text when the image failed.
::testing::AssertionResult imageFirstDisk(const std::string& prefix, uint64_t splitBytes);

// The archive whose volumes are `prefix` plus ".vkz", unlocked with
// kArchivePassword; owned by the caller. Null when it cannot be opened or
// the password is refused.
volcore::BackupImageReaderImp* openArchive(const std::string& prefix);

// The archive `reader` opened in the engine's session as a disk (command 41,
// which takes it over), made the current disk; its number, 0 when refused.
uint32_t openArchiveDisk(volcore::BackupImageReaderImp* reader);

// The current archive disk's first partition copied, as the restore's copy
// edit, into the free space of disk `destDisk`, `sectors` long (commands 40,
// 12, 8, 54, 70, 11); false when the archive shows no partition or the
// session leaves model mode.
bool copyArchivePartition(uint32_t destDisk, uint32_t sectors);

}  // namespace sessiontest
