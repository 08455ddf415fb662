// Live imaging failures: the library refusing, a processor failing while the
// volume is held, cancel, and a builder that has already failed.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "backup/archive/reader.h"
#include "backup/archive/volume_writer.h"
#include "backup/archive/file_space_wrapper.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "host/win32_dir.h"
#include "platform/fryzo/fryzo_control.h"
#include "reiserfs/reiserfs_processor.h"
#include "tests/live/live_fixture.h"
#include "tests/support/quota_drive.h"
#include "tests/support/stored_fixture.h"
#include "tests/support/volume.h"

using namespace volcore;

namespace livetest {
namespace {

const stvtest::Tree kSourceFiles = {
    stvtest::File("A.TXT", "kept"),
    stvtest::File("DIR/MARKED.BIN", std::string(64 * 1024, 'Q')),
};

// The first sector of the partition that is all 'Q' (a data cluster of MARKED.BIN).
uint64_t MarkedSector(const std::string& volumeBytes) {
  size_t at = volumeBytes.find(std::string(512, 'Q'));
  while (at != std::string::npos && at % 512) at = volumeBytes.find(std::string(512, 'Q'), at + 1);
  if (at == std::string::npos) throw std::runtime_error("marked data not found");
  return at / 512;
}

TEST_F(LiveTest, LibraryFailuresAnswerUnableToCreateVolumeSnapshot) {
  struct Case {
    const char* name;
    void (*arrange)(LiveTest&);
  };
  const Case cases[] = {
      {"volume handle no longer open",
       [](LiveTest& t) {
         ASSERT_EQ(sbClose(t.volume), SB_OK);
       }},
      {"bad sector in a used data block",
       [](LiveTest& t) {
         const uint64_t marked = MarkedSector(t.VolumeBytes()) + t.disk.partition(1).start;
         fryzo::set_drive(t.disk.path, {.bad_sectors = {marked}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sbDoneLib();
    fryzo::reset_settings();
    MakeVolume(stvtest::FsKind::Fat16, 8192, kSourceFiles);
    c.arrange(*this);
    EXPECT_EQ(ErrorText(Image(kFsFat16, false, 16 << 10)), std::string(ErrSnapshot.text));
    builder.reset();
  }
}

// A processor failure while the volume is held for writers comes back as it is,
// and the snapshot goes: a writer is not kept waiting.
TEST_F(LiveTest, ProcessorFailureReleasesTheVolume) {
  MakeVolume(std::nullopt, 4096, {});
  WriteVolume(0, 64, 0x11);
  PartitionInformation p = EngineRecord(kFsFat16);
  p.detect = 0;
  builder.reset(CreateBackupImageBuilder(new archtest::BorrowedFile(archive)));
  const ErrorEntry* e = builder->AddPartitionSnapshot(volume, p, Options(false), nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e, &ErrSnapshot) << e->text;
  EXPECT_EQ(progressCalls, 0u);

  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::vector<uint8_t> bytes(512, 0x22);
    sbWriteDrive(drive, 2048, 0, 1, bytes.data());
    written = true;
  });
  for (int i = 0; i < 100 && !written; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(written) << "the volume stayed held after the failure";
  if (!written) sbDoneLib();  // frees the writer
  writer.join();
}

// Cancel during the metadata copy and during the block copy; the builder stays
// usable and a later snapshot of the same volume images it completely.
TEST_F(LiveTest, CancelAnswersOperationCanceledByUser) {
  MakeVolume(stvtest::FsKind::Fat16, 8192, kSourceFiles);
  struct Case {
    const char* name;
    bool (*when)(uint32_t done, uint32_t total);
  };
  const Case cases[] = {
      {"metadata copy", [](uint32_t done, uint32_t) { return done > 0; }},
      {"block copy", [](uint32_t done, uint32_t total) { return done > total / 2; }},
  };
  uint32_t metadataEnd = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cancel = 0;
    uint32_t canceledAt = 0;
    onProgress = [&](uint32_t done, uint32_t total) {
      if (!canceledAt && c.when(done, total)) {
        canceledAt = done;
        cancel = 1;
      }
    };
    EXPECT_EQ(ErrorText(Image(kFsFat16, false, 16 << 10)), std::string(ErrCanceled.text));
    EXPECT_EQ(lastDone, canceledAt) << "no read after the cancel";
    EXPECT_LT(lastDone, lastTotal);
    if (!metadataEnd) metadataEnd = canceledAt;
  }
  onProgress = nullptr;
  cancel = 0;
  ASSERT_EQ(Image(kFsFat16, false, 16 << 10), nullptr);
  ASSERT_EQ(Finish(), nullptr);
  stvtest::Volume restored = Restore();
  stvtest::expect_files(restored, stvtest::FsKind::Fat16, {kSourceFiles[1]});
}

// The archive goes through the file layer onto a medium with room for
// nothing (the layer's drive quota); a roomy medium afterwards changes nothing.
TEST_F(LiveTest, AFailedBuilderAnswersWriteErrorAtOnce) {
  // More than the volume writer buffers, and incompressible, so that the
  // medium runs full while the partition is stored.
  std::string noise(200 << 10, '\0');
  uint32_t x = 3;
  for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  MakeVolume(stvtest::FsKind::Fat16, 8192, {stvtest::File("NOISE.BIN", noise)});
  const std::string media = dir.file("media");
  std::filesystem::create_directory(media);
  stvtest::QuotaDrive drive('Q', media, 1);
  builder.reset(CreateBackupImageBuilder(
      backupmedia::CreateFileArchiveWriter(get_current_dir(), u"Q:\\img", u".vkz", nullptr, 0)));
  ASSERT_NE(builder, nullptr);
  EXPECT_EQ(Image(kFsFat16, false, 16 << 10), &ErrWrite);
  const uint32_t calls = progressCalls;
  drive.Insert(1 << 24);
  EXPECT_EQ(Image(kFsFat16, false, 16 << 10), &ErrWrite);
  EXPECT_EQ(progressCalls, calls) << "nothing is done after the failure";
  builder.reset();
  EXPECT_TRUE(std::filesystem::is_empty(media)) << "the unfinished archive is deleted";
}

// A file system whose processor gives no live map (the base operation's
// answer) is stored whole through the snapshot, marked as sector mode, and
// the item keeps the engine's record.
struct NoLiveMapProcessor : NoFSProcessor {
  uint8_t GetType() const override { return kFsReiser; }
  void GetSnapshotMap(NumberArray& regions, Bitmap& used) override {
    FSProcessor::GetSnapshotMap(regions, used);
  }
};

TEST_F(LiveTest, FileSystemWithoutLiveMapIsStoredSectorBySector) {
  MakeVolume(std::nullopt, 4096, {});
  WriteVolume(0, 64, 0x11);
  WriteVolume(4000, 96, 0x33);
  ProcessorCreators[kFsReiser] = [] () -> FSProcessor* { return new NoLiveMapProcessor; };
  const ErrorEntry* e = Image(kFsReiser, false, 16 << 10);
  ProcessorCreators[kFsReiser] = nullptr;
  ASSERT_EQ(ErrorText(e), std::string("No error"));
  EXPECT_EQ(lastDone, 4096u);
  EXPECT_EQ(lastTotal, 4096u);
  ASSERT_EQ(Finish(), nullptr);

  archive.status = 0;
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(new archtest::BorrowedFile(archive)));
  ASSERT_TRUE(reader);
  PartitionInformation stored;
  RestoreOptions options;
  ASSERT_EQ(reader->GetItemInfo(0, stored, options), nullptr);
  EXPECT_EQ(stored.kind, kFsReiser);
  EXPECT_EQ(stored.sectorCount, 4096u);
  EXPECT_EQ(options.sectorMode, 1);
  reader.reset();
  EXPECT_EQ(StoredSectors(), VolumeBytes());
}

// A mounted ext3 volume (it cannot be locked, so it is imaged live) has no
// live map: it is stored whole, without an error, and restores clean.
TEST_F(LiveTest, MountedExt3IsStoredSectorBySector) {
  MakeVolume(stvtest::FsKind::Ext3, 16384, {stvtest::File("DIR/NOTES.TXT", "kept as it was\n")});
  const std::string before = VolumeBytes();
  ASSERT_EQ(ErrorText(Image(kFsExt3, false, 16 << 10)), std::string("No error"));
  EXPECT_EQ(lastTotal, 16384u);
  ASSERT_EQ(Finish(), nullptr);
  EXPECT_TRUE(StoredSectors() == before);
  PartitionInformation stored;
  stvtest::Volume restored = Restore(&stored);
  EXPECT_EQ(stored.kind, kFsExt3);
  stvtest::expect_files(restored, stvtest::FsKind::Ext3, {stvtest::File("DIR/NOTES.TXT", "kept as it was\n")});
}

// A ReiserFS volume whose journal a mount would still replay (the kernel's
// driver left it by a crash) is refused live with the journal's error, and
// nothing is written to it.
TEST_F(LiveTest, ReiserFSWithAJournalToReplayIsRefused) {
  constexpr uint64_t kSectors = 131072;
  ProcessorCreators[kFsReiser] = CreateReiserFSProcessor;
  MakeVolume(stvtest::FsKind::Reiserfs, kSectors, {});
  const std::string crashed = stvtest::read_bytes(
      stvtest::stored_fixture("tests/reiserfs/fixtures/crashed-first-mount.img.xz", dir.path()), 0, kSectors * 512);
  stvtest::write_bytes(disk.path, disk.partition(1).start * 512, crashed);
  ASSERT_TRUE(VolumeBytes() == crashed);
  EXPECT_EQ(ErrorText(Image(kFsReiser, false, 16 << 10)), std::string(ErrJournal.text));
  ProcessorCreators[kFsReiser] = nullptr;
  EXPECT_TRUE(VolumeBytes() == crashed);
}

}  // namespace
}  // namespace livetest
