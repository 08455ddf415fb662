// operation_engine_test.cpp --- factory, detection and the masked step sequences of the runner
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/device/device_memory.h"
#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "tests/core/recording_processor.h"

namespace coretest {

// Runs the volume operations against recording processors and compares the calls they log with an
// expected list. The creators placed here make the factory hand out RecordingProcessor objects for
// kinds 1 to 7; gBehaviour scripts how a kind fails and gLog collects the calls in order. SetUp
// reinstalls the creators before a test, so a test first sets its behaviour, then runs the
// operation and reads the log. Other checks look at the returned or thrown error entry and at the
// fields left in the record.
void InstallRecordingCreators() {
  RegisterNoFSProcessor();
  ProcessorCreators[1] = &CreateRecording<1>;
  ProcessorCreators[2] = &CreateRecording<2>;
  ProcessorCreators[3] = &CreateRecording<3>;
  ProcessorCreators[4] = &CreateRecording<4>;
  ProcessorCreators[5] = &CreateRecording<5>;
  ProcessorCreators[6] = &CreateRecording<6>;
  ProcessorCreators[7] = &CreateRecording<7>;
  ProcessorCreators[8] = nullptr;
  // Both are globals that outlive a test; leftovers would break the exact log comparisons and make
  // a kind fail where it was not told to.
  gLog.clear();
  gBehaviour.clear();
}

namespace {

using Log = std::vector<std::string>;

class OperationEngine : public ::testing::Test {
 public:
  void SetUp() override { InstallRecordingCreators(); }
  void TearDown() override {
    for (auto& c : ProcessorCreators) c = nullptr;
  }

  // A checked record of `kind` over sectors 100..299 of the disk.
  PartitionInformation Record(uint8_t kind, uint32_t start = 100, uint32_t count = 200) {
    PartitionInformation r{};
    r.device = &disk;
    r.sectorSize = 512;
    r.startSector = start;
    r.sectorCount = count;
    r.fsSectors = count;
    r.blockCount = count;
    r.sectorsPerBlock = 1;
    r.kind = kind;
    // Operations pass a checked record on to Check as the cached argument, so a case that wants an
    // uncached check resets this to 0.
    r.checked = 1;
    return r;
  }

  MemoryDevice disk{1000};
};

TEST_F(OperationEngine, FactoryRefusesUnknownKinds) {
  // Kind 8 has an empty creator slot; 9 and 255 lie beyond the slots filled above.
  for (uint8_t kind : {8, 9, 255}) EXPECT_THROW(CreateFSProcessor(kind), InvalidFileSystem) << int(kind);
  EXPECT_EQ(CreateFSProcessor(0)->GetType(), 0);
  PartitionInformation r = Record(5);
  r.sectorCount = 0;
  try {
    OpenFileSystem(r, 5);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.entry(), &ErrInvalidPartitionSize);
  }
}

TEST_F(OperationEngine, OpenWritesTheKindIntoASuperblockError) {
  // The recorder throws ErrorInSuperblock with the entry alone; the kind 6 checked below has to be
  // filled in while the exception passes through OpenFileSystem.
  gBehaviour[6].damaged = &ErrFatCorrupted;
  try {
    OpenFileSystem(Record(6), 6);
    FAIL();
  } catch (const ErrorInSuperblock& e) {
    EXPECT_EQ(e.kind, 6);
    EXPECT_EQ(e.entry(), &ErrFatCorrupted);
  }
}

TEST_F(OperationEngine, DetectionOrder) {
  for (uint8_t k = 1; k <= 7; ++k) gBehaviour[k].notMine = true;
  // Hint 0 on an unknown partition: the no-file-system processor.
  EXPECT_EQ(DetectFileSystem(Record(0), 0)->GetType(), 0);
  // Kinds are tried in ascending order. The real kind 0 processor does not log, so it leaves no
  // line.
  EXPECT_EQ(gLog, (Log{"1:Open", "2:Open", "3:Open", "4:Open", "5:Open", "6:Open", "7:Open"}));
  // Any other hint: "Invalid format".
  EXPECT_THROW(DetectFileSystem(Record(0), 4), InvalidFileSystem);

  gLog.clear();
  gBehaviour[3].notMine = false;
  EXPECT_EQ(DetectFileSystem(Record(0), 5)->GetType(), 3);
  // The hint 5 goes first and declines, then the search starts from 1 and stops at 3, the first
  // kind to accept; 4 is not reached.
  EXPECT_EQ(gLog, (Log{"5:Open", "1:Open", "2:Open", "3:Open"}));

  // A recognised but damaged volume ends detection with its own error.
  gLog.clear();
  // Kind 3 would still accept, but the damaged kind 2 comes earlier and its ErrorInSuperblock
  // stops the search there.
  gBehaviour[2].notMine = false;
  gBehaviour[2].damaged = &ErrJournal;
  try {
    DetectFileSystem(Record(0), 0);
    FAIL();
  } catch (const ErrorInSuperblock& e) {
    EXPECT_EQ(e.kind, 2);
  }
  EXPECT_EQ(gLog, (Log{"1:Open", "2:Open"}));
}

TEST_F(OperationEngine, StepSequences) {
  struct Case {
    const char* name;
    // Returns null on success. Operations that throw instead of returning an entry are wrapped to
    // return null, so both sorts fit one table.
    std::function<const ErrorEntry*(OperationEngine&)> run;
    Log expected;
  } cases[] = {
      {"CheckVolume (3)",
       [](OperationEngine& t) {
         PartitionInformation r = t.Record(5);
         // With checked at 0 the record is not offered as a cache, so the log reads "Check quick"
         // without "cached".
         r.checked = 0;
         return CheckVolume(r);
       },
       {"5:Open", "5:Check quick", "5:Save"}},
      {"CheckVolumeStrict (7), cached record",
       [](OperationEngine& t) {
         PartitionInformation r = t.Record(5);
         return CheckVolumeStrict(r);
       },
       {"5:Open", "5:Check full cached", "5:Save"}},
      {"CheckVolumeThrowing (0x0F)",
       [](OperationEngine& t) -> const ErrorEntry* {
         PartitionInformation r = t.Record(4);
         CheckVolumeThrowing(r);
         EXPECT_EQ(r.checked, 1);
         return nullptr;
       },
       {"4:Open", "4:Check full image cached", "4:Save"}},
      {"CopyVolume (0x147)",
       [](OperationEngine& t) {
         // Source sectors 100 to 299 and destination 400 to 699 do not overlap. Both processors
         // are kind 5, so the log's prefix cannot tell them apart: Open and Check belong to the
         // source, CalculateParameters and CopyFrom to the destination.
         PartitionInformation src = t.Record(5), dst = t.Record(0, 400, 300);
         FormatParameters p{};
         p.kind = 5;
         return CopyVolume(dst, src, p, nullptr);
       },
       {"5:Open", "5:Check full cached", "5:CalculateParameters with source", "5:CopyFrom",
        "5:Save"}},
      {"CalculateLayout (0x40)",
       [](OperationEngine& t) {
         // Stops at the computed layout: unlike FormatVolume below, the log has no Format step.
         PartitionInformation r = t.Record(0);
         FormatParameters p{};
         p.kind = 6;
         return CalculateLayout(r, p);
       },
       {"6:CalculateParameters", "6:Save"}},
      {"FormatVolume (0xC0)",
       [](OperationEngine& t) {
         PartitionInformation r = t.Record(0);
         FormatParameters p{};
         p.kind = 4;
         return FormatVolume(r, p);
       },
       {"4:CalculateParameters", "4:Format", "4:Save"}},
      {"CalculateResize (0x50)",
       [](OperationEngine& t) {
         // The source is taken from its record with Load, so no Open or Check appears.
         PartitionInformation src = t.Record(5), dst = t.Record(0, 400, 300);
         FormatParameters p{};
         p.kind = 5;
         return CalculateResize(dst, src, p);
       },
       {"5:Load", "5:CalculateParameters with source", "5:Save"}},
      {"SetVolumeLabelOp (0x21)",
       [](OperationEngine& t) {
         PartitionInformation r = t.Record(6);
         FormatParameters p{};
         p.setLabel = 1;
         std::memcpy(p.label, "NEW", 3);
         const ErrorEntry* e = SetVolumeLabelOp(r, p, nullptr);
         // The recorder copies the label into itself and the save step carries it to the record.
         // The zero-filled parameters supply the terminator EXPECT_STREQ needs.
         EXPECT_STREQ(reinterpret_cast<const char*>(r.label), "NEW");
         return e;
       },
       {"6:Open", "6:SetVolumeLabel", "6:Save"}},
      {"BackupVolume (0x210)",
       [](OperationEngine& t) -> const ErrorEntry* {
         PartitionInformation r = t.Record(5);
         MemoryDevice out(200);
         BackupVolume(r, &out, nullptr);
         return nullptr;
       },
       {"5:Load", "5:CopyUsedSectors to 0"}},
      {"FinishVolumeRestore (0x410) with a named kind",
       [](OperationEngine& t) -> const ErrorEntry* {
         PartitionInformation r = t.Record(5);
         FormatParameters p{};
         p.kind = 5;
         FinishVolumeRestore(r, p);
         return nullptr;
       },
       {"5:Load", "5:FinishRestore"}},
      {"PrepareSnapshotBitmap (0x803)",
       [](OperationEngine& t) -> const ErrorEntry* {
         PartitionInformation r = t.Record(7);
         NumberArray regions;
         Bitmap used;
         PrepareSnapshotBitmap(r, regions, used);
         return nullptr;
       },
       {"7:Open", "7:Check quick cached", "7:GetSnapshotMap"}},
      {"RestoreWithResize (0x14F)",
       [](OperationEngine& t) -> const ErrorEntry* {
         PartitionInformation src = t.Record(4), dst = t.Record(0, 400, 300);
         FormatParameters p{};
         p.kind = 4;
         RestoreWithResize(dst, src, p);
         return nullptr;
       },
       {"4:Open", "4:Check full image cached", "4:CalculateParameters with source",
        "4:CopyFrom", "4:Save"}},
  };
  for (const Case& c : cases) {
    gLog.clear();
    EXPECT_EQ(c.run(*this), nullptr) << c.name;
    EXPECT_EQ(gLog, c.expected) << c.name;
  }
}

TEST_F(OperationEngine, ImagingNeedsACheckedRecordUnlessKindZero) {
  MemoryDevice out(200);
  PartitionInformation r = Record(5);
  r.checked = 0;
  try {
    BackupVolume(r, &out, nullptr);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.entry(), &ErrBackupUnchecked);
  }
  PartitionInformation raw = Record(0);
  raw.checked = 0;
  EXPECT_NO_THROW(BackupVolume(raw, &out, nullptr));
}

TEST_F(OperationEngine, ResizeFromARecordWithAnErrorIsImpossible) {
  PartitionInformation src = Record(5), dst = Record(0, 400, 300);
  // The error alone decides: StepSequences runs the same records without it and CalculateResize
  // succeeds.
  src.error = &ErrLostClusters;
  FormatParameters p{};
  p.kind = 5;
  EXPECT_EQ(CalculateResize(dst, src, p), &ErrResizeImpossible);
}

TEST_F(OperationEngine, MissingDevicesAreInternalErrors) {
  PartitionInformation src = Record(5), dst = Record(0, 400, 300);
  FormatParameters p{};
  p.kind = 5;
  dst.device = nullptr;
  EXPECT_EQ(CopyVolume(dst, src, p, nullptr), &ErrNoDestinationDrive);
  // The destination is still missing too, so this also fixes the order: the source is reported
  // first.
  src.device = nullptr;
  EXPECT_EQ(CopyVolume(dst, src, p, nullptr), &ErrNoSourceDrive);
}

TEST_F(OperationEngine, LabelNeedingResizeBecomesACopyCarryingTheLabel) {
  gBehaviour[5].labelNeedsResize = true;
  PartitionInformation r = Record(5);
  FormatParameters p{};
  p.setLabel = 1;
  std::memcpy(p.label, "LONGER", 6);
  // Starts at a value that is neither 0 nor 1, so the 0 below must have been written by the
  // operation.
  uint8_t modified = 9;
  EXPECT_EQ(SetVolumeLabelOp(r, p, &modified), nullptr);
  EXPECT_EQ(modified, 0);
  // The first two lines are the label attempt, which ends in ResizeRequired without a save; the
  // other five match the CopyVolume sequence.
  EXPECT_EQ(gLog, (Log{"5:Open", "5:SetVolumeLabel", "5:Open", "5:Check full cached",
                       "5:CalculateParameters with source", "5:CopyFrom", "5:Save"}));
  // A resize request outside a label operation is an internal error.
  gBehaviour[5].onCopy = [] { throw ResizeRequired(); };
  PartitionInformation src = Record(5), dst = Record(0, 400, 300);
  FormatParameters copy{};
  copy.kind = 5;
  EXPECT_EQ(CopyVolume(dst, src, copy, nullptr), &ErrUnexpectedResize);
}

TEST_F(OperationEngine, FailedLabelAfterAWriteSetsModified) {
  // The recorder writes the volume's sector 0 successfully and then throws, so the disk has
  // changed although the operation fails.
  gBehaviour[6].labelWritesThenFails = true;
  PartitionInformation r = Record(6);
  FormatParameters p{};
  p.setLabel = 1;
  uint8_t modified = 0;
  EXPECT_EQ(SetVolumeLabelOp(r, p, &modified), &ErrWrite);
  EXPECT_EQ(modified, 1);
}

TEST_F(OperationEngine, ForeignExceptionIsTheUnhandledInternalError) {
  // An int is neither an Error nor a std::exception, so it takes a catch-all handler to turn it
  // into a result.
  gBehaviour[5].onCopy = [] { throw 42; };
  PartitionInformation src = Record(5), dst = Record(0, 400, 300);
  FormatParameters p{};
  p.kind = 5;
  const ErrorEntry* e = CopyVolume(dst, src, p, nullptr);
  EXPECT_EQ(e, &ErrInternal);
  EXPECT_STREQ(ErrorText(e), "Internal error: unhandled exception");
}

TEST_F(OperationEngine, OpenVolumeRecordsFailuresAndKeepsTheRecordOnCancel) {
  gBehaviour[5].damaged = &ErrFatCorrupted;
  PartitionInformation r = Record(5);
  r.detect = 1;
  EXPECT_EQ(CheckVolumeStrict(r), &ErrFatCorrupted);
  EXPECT_EQ(r.error, &ErrFatCorrupted);
  EXPECT_EQ(r.kind, 5);  // reported with its kind, not as "Invalid format"
  EXPECT_EQ(r.checked, 0);
  EXPECT_EQ(r.detect, 0);

  // The recorder throws this as ErrorInSuperblock too, so it is the entry, not the exception type,
  // that marks a cancel and leaves the record untouched.
  gBehaviour[5].damaged = &ErrCanceled;
  PartitionInformation kept = Record(5);
  std::memcpy(kept.label, "KEEP", 4);
  PartitionInformation before = kept;
  EXPECT_EQ(CheckVolume(kept), &ErrCanceled);
  EXPECT_EQ(kept, before);
}

// Moving onto an overlapping place runs to the end even when the user
// cancels; a copy to a separate place stops.
TEST_F(OperationEngine, OnlyNonOverlappingCopiesAreCancellable) {
  CancelByte cancel{1};
  FormatParameters p{};  // kind 0: a raw copy
  PartitionInformation src = Record(0, 100, 200);
  src.cancelFlag = &cancel;
  // Covers 150 to 349 and so shares 150 to 299 with the source.
  PartitionInformation overlapping = Record(0, 150, 200);
  EXPECT_EQ(CopyVolume(overlapping, src, p, nullptr), nullptr);
  PartitionInformation apart = Record(0, 600, 200);
  uint8_t modified = 0;
  EXPECT_EQ(CopyVolume(apart, src, p, &modified), &ErrCanceled);
  EXPECT_EQ(modified, 0);  // the first source read already saw the cancel
}

}  // namespace
}  // namespace coretest
