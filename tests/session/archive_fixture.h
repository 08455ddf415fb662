// archive_fixture.h --- opening the tests' password-protected archives as the user interface does
#pragma once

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

// The archive whose volumes are `prefix` plus ".vkz", unlocked with
// kArchivePassword; owned by the caller. Null when it cannot be opened or
// the password is refused.
volcore::BackupImageReaderImp* openArchive(const std::string& prefix);

}  // namespace sessiontest
