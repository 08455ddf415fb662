// archive_fixture.cpp --- opening the tests' password-protected archives
#include "tests/session/archive_fixture.h"

#include <cstring>
#include <string>

#include "backup/archive/builder.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/volume_writer.h"
#include "engine/command/session.h"
#include "host/win32_dir.h"

namespace sessiontest {

namespace {
// Test folders are plain ASCII.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }
}  // namespace

volcore::BackupImageBuilderImp* newArchiveBuilder(const std::string& prefix, uint64_t splitBytes) {
  // Name and extension are joined onto the current directory, and openArchive looks there too, so
  // a test must not change directory between writing an archive and opening it.
  auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u16(prefix).c_str(), u".vkz",
                                                      nullptr, splitBytes);
  if (!writer) return nullptr;
  volcore::BackupImageBuilderImp* builder = volcore::CreateBackupImageBuilder(writer);
  // strlen leaves the terminating null out of the password; openArchive passes the same bytes and
  // count, and the two must stay in step.
  if (builder) builder->SetPassword(kArchivePassword, static_cast<uint32_t>(strlen(kArchivePassword)));
  return builder;
}

::testing::AssertionResult imageFirstDisk(const std::string& prefix, uint64_t splitBytes) {
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(78, 1);
  // Commands take an integer argument, so the builder's pointer travels as one.
  engineCommand(77, reinterpret_cast<uintptr_t>(newArchiveBuilder(prefix, splitBytes)));
  // One check after the last command covers the run: zero is success, otherwise query 204 gives
  // the address of the message text.
  if (engineQuery(88) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << reinterpret_cast<const char*>(engineQuery(204));
}

volcore::BackupImageReaderImp* openArchive(const std::string& prefix) {
  const std::u16string name = u16(prefix);
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), name.c_str(), u".vkz", nullptr);
  if (!volumes) return nullptr;
  volcore::BackupImageReaderImp* reader = volcore::CreateBackupImageReader(volumes);
  // The caller gets only null after a refused password and could not free the reader, so it is
  // deleted here.
  if (reader && !reader->CheckPassword(kArchivePassword, static_cast<uint32_t>(strlen(kArchivePassword)))) {
    delete reader;
    return nullptr;
  }
  return reader;
}

uint32_t openArchiveDisk(volcore::BackupImageReaderImp* reader) {
  engineCommand(41, reinterpret_cast<uintptr_t>(reader));
  // Checked before command 31, so a refused archive returns 0 without a disk being selected here.
  if (engineQuery(88) != 0) return 0;
  engineCommand(31, 1);
  return static_cast<uint32_t>(engineQuery(30));
}

bool copyArchivePartition(uint32_t destDisk, uint32_t sectors) {
  engineCommand(40, 0);
  engineCommand(12, 0);
  // Leaves before command 8, so without a partition no copy is begun.
  if (engineQuery(36) == 0) return false;
  engineCommand(8, 0);
  // Destination disk and length are both given before command 11.
  engineCommand(54, destDisk);
  engineCommand(70, sectors);
  engineCommand(11, 0);
  return engineQuery(88) == 0;
}

}  // namespace sessiontest
