// reiserfs_restore_test.cpp --- a ReiserFS partition item of an archive restored sector
// for sector, into a larger partition and into the smallest that holds it; also
// with batches of two blocks
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "fsnone/fs_none.h"
#include "generic/fs.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "tests/reiserfs/reiserfs_fixture.h"
#include "tests/support/memory_disk.h"
#include "tests/support/restore_options.h"

using namespace volcore;
using namespace reisertest;

namespace {

using stvtest::u16;

RestoreOptions Options() { return stvtest::primary_restore_options(0x83); }

// Lowers the processors' buffer for the test and puts it back however it ends.
class ReiserRestore : public testing::Test {
 protected:
  void TearDown() override { FSProcessor::LimitMaxBufferSize(0); }
};

TEST_F(ReiserRestore, SameLargerAndSmallest) {
  RegisterNoFSProcessor();
  registerFileSystems();
  stvtest::TempDir dir;
  Populated p = MakePopulated(dir.path(), "src", 40, true);
  auto source = Load(p.image);
  const uint32_t sectors = static_cast<uint32_t>(source->bytes().size() / 512);
  PartitionInformation record = Record(source.get(), 0, sectors);
  ASSERT_EQ(CheckVolumeStrict(record), nullptr) << ErrorText(record.error);
  {
    auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), u16(dir.file("r")).c_str(), u".vkz",
                                                        nullptr, 0);
    ASSERT_NE(writer, nullptr);
    std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
    ASSERT_EQ(builder->AddPartition(record, Options(), nullptr), nullptr);
    ASSERT_EQ(builder->FinishArchive(), nullptr);
  }
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), u16(dir.file("r")).c_str(), u".vkz", nullptr);
  ASSERT_NE(volumes, nullptr);
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes, nullptr));
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->CheckPassword("", 0));

  struct Case {
    const char* name;
    uint32_t sectors;
    uint8_t kind;  // 0: sector for sector
    bool minimal;
    uint32_t bufferLimit = 0;  // 0: the usual 4 MiB
  };
  // A batch capacity of two 4 KiB blocks: the check of the stored volume and
  // the copy read and write in the smallest steps they take.
  const uint32_t two = 2 * (4096 + 4);
  for (const Case& c : {Case{"same size", sectors, 0, false}, Case{"larger", 60u << 11, kFsReiser, false},
                        Case{"smallest", sectors, kFsReiser, true},
                        Case{"same size, batches of two", sectors, 0, false, two},
                        Case{"larger, batches of two", 60u << 11, kFsReiser, false, two},
                        Case{"smallest, batches of two", sectors, kFsReiser, true, two}}) {
    SCOPED_TRACE(c.name);
    FSProcessor::LimitMaxBufferSize(c.bufferLimit);
    MemoryDevice target(2048 + c.sectors);
    PartitionInformation d = Record(&target, 2048, c.sectors);
    d.kind = kFsNone;
    FormatParameters params;
    InitFormatParams(params);
    params.kind = c.kind;
    params.minimalSize = c.minimal;
    ASSERT_EQ(reader->RestorePartition(0, d, params), nullptr);
    EXPECT_EQ(d.kind, kFsReiser);
    if (c.minimal) {
      EXPECT_LT(d.fsSectors, sectors);
    }
    if (c.kind && !c.minimal) {
      EXPECT_GT(d.fsSectors, sectors);
    }
    const std::string image = dir.file("restored.img");
    Save(target, image, 2048ull * 512, uint64_t{d.fsSectors} * 512);
    EXPECT_EQ(FsckProblems(image), "");
    EXPECT_EQ(CompareFiles(image, p.entries), "");
    PartitionInformation back = Record(&target, 2048, d.fsSectors);
    ASSERT_EQ(CheckVolumeStrict(back), nullptr) << ErrorText(back.error);
    EXPECT_EQ(back.fileCount, record.fileCount);
    EXPECT_EQ(back.dataBytes, record.dataBytes);
    if (c.minimal) {
      EXPECT_EQ(back.freeBlocks, 0u);
    }
  }
}

}  // namespace
