// Ring-0 files and the archive reader's file space: a FAT16 partition imaged
// into three volumes, read back through IFSMgr's calls from a mapped drive
// and a share, equal to the reader over the host layer; the block-aligned
// read pattern; edge cases, refused parameters and damaged volumes.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "driver/files/driver_file_space.h"
#include "driver/files/ring0_file.h"
#include "driver/files/sector_file.h"
#include "driver/framework/status.h"
#include "archive_maker.h"
#include "driver_fixture.h"
#include "engine/device/device_memory.h"
#include "engine/base/error.h"
#include "host/win32_dir.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"
#include "tests/support/disk_image.h"

using namespace svx;
namespace fs = std::filesystem;

namespace {

using drvtest::Bytes;
using drvtest::Noise;
using drvtest::ReadHost;
using drvtest::WriteHost;

// Reads archive volumes and single files through the ring-0 file calls and compares the bytes with
// the host reader or with known content. One archive is built for the whole suite; for each test
// the fixture presents its folder as drive D: and as a share, through environment variables.
// OpenRing0 puts the archive reader on a DriverFileSpace, OpenHost puts the same reader on a host
// directory, and AllSectors turns either one into plain bytes. Other tests use SectorFile and
// Ring0File directly for block loads, offsets, buffers and refused parameters. Tests that write
// files do so in the shared folder, under names other than the archive's.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The archive all tests read: a FAT16 partition with files, imaged by the
// engine's builder into three volumes "arch1.vkz", "arch2.vkz" and "arch.vkz"
// in `folder`.
struct ArchiveFixture {
  stvtest::TempDir dir;
  std::string folder;
  std::vector<std::string> volumes;

  ArchiveFixture() {
    folder = dir.file("vol");
    fs::create_directory(folder);
    const Bytes noise = Noise(420000, 7);
    drvtest::ArchiveSpec spec;
    spec.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DRV",
                              .files = {stvtest::File("DOCS/A.TXT", std::string(9000, 'a')),
                                        stvtest::File("NOISE.BIN", std::string(noise.begin(), noise.end()))}};
    // The noise alone is 420000 bytes, and two volumes of 180000 hold only 360000; as long as it
    // does not shrink in the archive, a third volume is needed.
    spec.split = 180000;
    volumes = drvtest::MakeArchive(dir.path(), "arch", spec).volumes;
    // The names in volumes are bare file names, so the same list serves before and after the move
    // into the folder.
    for (const std::string& v : volumes) fs::rename(dir.file(v), folder + "/" + v);
  }
};

// Shared by all tests of the suite, so its volumes must stay unchanged; tests that damage or omit
// a volume work on copies.
ArchiveFixture* archive = nullptr;

class RingZeroFiles : public drvtest::WithDriver {
 protected:
  static void SetUpTestSuite() {
    if (!archive) archive = new ArchiveFixture;
  }
  static void TearDownTestSuite() {
    delete archive;
    // Reset so that a repeated run of the suite builds a new archive instead of using the deleted
    // one.
    archive = nullptr;
  }
  void SetUp() override {
    drvtest::WithDriver::SetUp();
    // The drive is given 2048-byte sectors while the share works with 512, so the tests see both
    // alignments.
    setenv("STAVEMARK_DRIVES", ("D=" + archive->folder + ",fixed,sector=2048").c_str(), 1);
    setenv("STAVEMARK_SHARES", ("srv\\vol=" + archive->folder).c_str(), 1);
    // Leaves only the test's own reads in the log, which some tests require to be empty.
    r0sim::ClearFileLog();
  }
  void TearDown() override {
    unsetenv("STAVEMARK_DRIVES");
    unsetenv("STAVEMARK_SHARES");
    drvtest::WithDriver::TearDown();
  }

  // The archive's reader over ring-0 files; null when it cannot be opened.
  std::unique_ptr<volcore::BackupImageReaderImp> OpenRing0(const char16_t* prefix,
                                                           const volcore::ErrorEntry** why = nullptr) {
    DriverFileSpace* space = Create<DriverFileSpace>();
    backupmedia::MultiFileArchiveReader* volumes =
        backupmedia::OpenArchiveReader(space, prefix, u".vkz", &decline_);
    // Deleted whether or not the opening succeeded; an opened reader goes on reading without the
    // space it was opened from.
    delete space;
    if (!volumes) return nullptr;
    // May hold null even though the volumes opened; callers check the pointer, and why then tells
    // the reason.
    return std::unique_ptr<volcore::BackupImageReaderImp>(volcore::CreateBackupImageReader(volumes, why));
  }

  // A member, because the reader is given its address: it outlives every reader that a test body
  // creates.
  DeclineNextVolume decline_;
};

std::unique_ptr<volcore::BackupImageReaderImp> OpenHost(const std::string& prefix) {
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), U16(prefix).c_str(), u".vkz",
                                                 &backupmedia::fixedMediaNextVolume());
  return std::unique_ptr<volcore::BackupImageReaderImp>(volumes ? volcore::CreateBackupImageReader(volumes) : nullptr);
}

// Every sector of item 0.
Bytes AllSectors(volcore::BackupImageReaderImp& reader, uint32_t count) {
  // The caller owns the stream. An empty result stands for failure, both here and when a transfer
  // fails.
  std::unique_ptr<volcore::SafeInputStream> stream(reader.OpenPartitionStream(0));
  if (!stream) return {};
  Bytes all(static_cast<size_t>(count) * 512);
  for (uint32_t s = 0; s < count; s += 64) {
    // At most 64 sectors at a time, the last piece shorter: 130 sectors are read as 64, 64 and 2.
    uint32_t n = std::min<uint32_t>(64, count - s), done = 0;
    if (!stream->Transfer(volcore::kTransferRead, s, all.data() + static_cast<size_t>(s) * 512, n, done))
      return {};
  }
  return all;
}

TEST_F(RingZeroFiles, VolumesReadFromAMappedDriveAndAShareEqualTheHostReader) {
  ASSERT_EQ(archive->volumes.size(), 3u);
  // The host reader supplies the expected values, so the two file layers are compared under the
  // same archive code.
  auto host = OpenHost(archive->folder + "/arch1");
  ASSERT_NE(host, nullptr);
  volcore::PartitionInformation want;
  volcore::RestoreOptions wantOptions;
  ASSERT_EQ(host->GetItemInfo(0, want, wantOptions), nullptr);
  const Bytes wantSectors = AllSectors(*host, want.sectorCount);
  ASSERT_FALSE(wantSectors.empty());

  struct Case {
    const char16_t* prefix;
    // What each read buffer's address must be a multiple of: the sector size of the drive or of
    // the share.
    uint32_t alignment;
  } cases[] = {{u"D:\\arch1", 2048}, {u"\\\\srv\\vol\\arch1", 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alignment);
    r0sim::ClearFileLog();
    {
      auto reader = OpenRing0(c.prefix);
      ASSERT_NE(reader, nullptr);
      volcore::PartitionInformation got;
      volcore::RestoreOptions gotOptions;
      ASSERT_EQ(reader->GetItemInfo(0, got, gotOptions), nullptr);
      EXPECT_EQ(got.kind, want.kind);
      EXPECT_EQ(got.sectorCount, want.sectorCount);
      EXPECT_EQ(got.fsSectors, want.fsSectors);
      EXPECT_EQ(got.sectorsPerBlock, want.sectorsPerBlock);
      EXPECT_EQ(got.blockCount, want.blockCount);
      EXPECT_EQ(got.module48, want.module48);
      EXPECT_EQ(got.module56, want.module56);
      EXPECT_EQ(got.module60, want.module60);
      EXPECT_EQ(0, std::memcmp(got.label, want.label, sizeof got.label));
      EXPECT_EQ(gotOptions.sectorMode, wantOptions.sectorMode);
      EXPECT_TRUE(AllSectors(*reader, got.sectorCount) == wantSectors);
    }
    // The reader went out of scope with the inner block, so a file still open here would be a
    // leak.
    EXPECT_EQ(r0sim::OpenFiles(), 0u);
    const std::vector<r0sim::FileRead> log = r0sim::FileLog();
    ASSERT_FALSE(log.empty());
    std::set<std::string> files;
    for (const r0sim::FileRead& r : log) {
      files.insert(r.host);
      // AllSectors asks for at most 64 * 512 = 32768 bytes at a time, yet the layer must see only
      // whole blocks of 131072 bytes, starting at multiples of that size.
      EXPECT_EQ(r.length, 131072u);
      EXPECT_EQ(r.offset % 131072, 0u);
      EXPECT_TRUE(r.uncached);
      EXPECT_TRUE(r.locked);
      EXPECT_EQ(r.buffer % c.alignment, 0u) << r.buffer;
    }
    // The set reduces the log to distinct host files; three means that every volume was read
    // through ring 0.
    EXPECT_EQ(files.size(), 3u);
  }
}

TEST_F(RingZeroFiles, OpenParametersMapOrAreRefusedBeforeAnyCall) {
  // Expected values are written as the parts they are made of. In the first row share 3 gives 0x40
  // and access 1 gives 0, so bx is 0x6080 | 0x1000 | 0x40 = 0x70C0, and disposition 2 gives action
  // 0x01. In the last member of the parameters, 4 adds 0x100 to bx and 0x01 to the open flags, and
  // 8 adds 0x80 to the open flags; 15 shows both together.
  struct Case {
    OpenParameters p;
    bool ok;
    uint16_t bx;
    uint8_t action, dh;
  } cases[] = {
      {{1, 3, 2, 1, 0}, true, 0x6080 | 0x1000 | 0x40 | 0, 0x01, 0x00},
      {{2, 0, 1, 1, 0}, true, 0x6080 | 0x1000 | 0x10 | 1, 0x12, 0x00},
      {{4, 1, 3, 1, 4}, true, 0x6180 | 0x1000 | 0x20 | 2, 0x02, 0x01},
      {{3, 2, 4, 1, 8}, true, 0x6080 | 0x1000 | 0x30 | 1, 0x10, 0x80},
      {{1, 3, 2, 1, 15}, true, 0x6180 | 0x1000 | 0x40 | 0, 0x01, 0x81},
      {{8, 3, 2, 1, 0}, false, 0, 0, 0},   // no access bit
      {{1, 4, 2, 1, 0}, false, 0, 0, 0},   // share bit the call lacks
      {{1, 3, 0, 1, 0}, false, 0, 0, 0},   // disposition 0
      {{1, 3, 5, 1, 0}, false, 0, 0, 0},   // disposition 5
      {{1, 3, 2, 0x80, 0}, false, 0, 0, 0},  // not a normal file
  };
  for (const Case& c : cases) {
    MappedOpen m{};
    ASSERT_EQ(MapOpenParameters(c.p, &m), c.ok) << c.p.access << "/" << c.p.share << "/" << c.p.disposition;
    if (c.ok) {
      EXPECT_EQ(m.bx, c.bx);
      EXPECT_EQ(m.action, c.action);
      EXPECT_EQ(m.openFlags, c.dh);
    } else {
      Ring0File file;
      // The path names an existing volume, so the refusal can come only from the parameters.
      EXPECT_EQ(file.Open(u"D:\\arch1.vkz", c.p), kErrInvalidParameter);
      EXPECT_EQ(file.handle(), 0u);
    }
  }
  EXPECT_EQ(r0sim::OpenFiles(), 0u);
  // Together with the count of open files this shows that the refused cases never reached a read
  // or left a handle.
  EXPECT_TRUE(r0sim::FileLog().empty());
}

TEST_F(RingZeroFiles, SectorFileEdgeCases) {
  const std::string path = archive->folder + "/edge.bin";
  const Bytes content = Noise(300000, 3);
  WriteHost(path, content);
  WriteHost(archive->folder + "/empty.bin", {});
  const OpenParameters read{1, 3, 2, 1, 0};

  {
    // 10 bytes starting 2 before the end of the first block: two loads, 2 + 8 bytes.
    SectorFile* file = Create<SectorFile>();
    ASSERT_EQ(file->Open(u"D:\\edge.bin", read, 131072), kOk);
    EXPECT_EQ(file->sectorSize(), 2048u);
    EXPECT_TRUE(file->uncached());
    uint8_t* out = static_cast<uint8_t*>(AllocateMemory(10));
    uint32_t done = 0;
    r0sim::ClearFileLog();
    ASSERT_EQ(file->ReadAt(131070, out, 10, &done), kOk);
    EXPECT_EQ(done, 10u);
    EXPECT_EQ(0, std::memcmp(out, content.data() + 131070, 10));
    // The position follows the bytes delivered: 131070 + 10 = 131080, although they came from two
    // blocks.
    EXPECT_EQ(file->Tell(), 131080u);
    const auto log = r0sim::FileLog();
    ASSERT_EQ(log.size(), 1u);  // block 0 was loaded at opening
    EXPECT_EQ(log[0].offset, 131072u);
    // A seek is a zero-byte read: no transfer, only the position.
    ASSERT_EQ(file->ReadAt(5, out, 0, &done), kOk);
    EXPECT_EQ(file->Tell(), 5u);
    // A null buffer is refused when bytes are asked for; the zero-byte seek above passes a real
    // one.
    EXPECT_EQ(file->ReadAt(0, nullptr, 4, &done), kErrInvalidParameter);
    char name[64];
    // The name has 11 characters and needs 12 bytes with its terminator, so 4 are too few.
    EXPECT_EQ(file->GetName(name, 4), kErrInsufficientBuffer);
    EXPECT_EQ(file->GetName(name, sizeof name), kOk);
    EXPECT_STREQ(name, "D:\\edge.bin");
    FreeMemory(out);
    delete file;
  }
  {
    // A zero-length file reads as zeros up to the block size and reports size 0.
    SectorFile* file = Create<SectorFile>();
    ASSERT_EQ(file->Open(u"\\\\srv\\vol\\empty.bin", read, 131072), kOk);
    EXPECT_EQ(file->sectorSize(), 512u);
    // Starts at 1 so that the 0 checked below must have been written by GetSize.
    uint64_t size = 1;
    EXPECT_EQ(file->GetSize(&size), kOk);
    EXPECT_EQ(size, 0u);
    uint8_t* out = static_cast<uint8_t*>(AllocateMemory(4096));
    // Filled with another value first, so that the zeros can come only from the read.
    std::memset(out, 0xEE, 4096);
    uint32_t done = 0;
    EXPECT_EQ(file->ReadAt(0, out, 4096, &done), kOk);
    EXPECT_EQ(done, 4096u);
    EXPECT_EQ(Bytes(out, out + 4096), Bytes(4096, 0));
    FreeMemory(out);
    delete file;
  }
  {
    // The reader's stream: a negative seek fails with status 5 and stops reads.
    DriverFileSpace* space = Create<DriverFileSpace>();
    ri_file* stream = space->open_read(u"D:\\edge.bin");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->size(), content.size());
    // The file has 300000 bytes, so the new position is 299996 and only four bytes remain for the
    // read of eight.
    EXPECT_EQ(stream->seek_end(-4), content.size() - 4);
    uint8_t tail[8];
    uint32_t done = 0;
    stream->read(tail, 8, &done);
    EXPECT_EQ(done, 4u);  // the stream ends at the file's end
    EXPECT_EQ(0, std::memcmp(tail, content.data() + content.size() - 4, 4));
    // The position is 300000 after the read; moving by -300001 would lead to -1, so the seek
    // answers 0 and sets the status.
    EXPECT_EQ(stream->seek_cur(-static_cast<int64_t>(content.size()) - 1), 0u);
    EXPECT_EQ(stream->status, status_seek_failure);
    // Zero is the answer to a failed seek as well as to this one, so it proves little; the read
    // after it shows that the earlier failure still holds.
    EXPECT_EQ(stream->seek_set(0), 0u);
    stream->read(tail, 8, &done);
    EXPECT_EQ(done, 0u);
    delete stream;
    // Sub-spaces are of the same kind; the rest of the interface is unsupported.
    ri_dir* sub = space->open_dir(u"anything");
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->begin(), nullptr);
    EXPECT_EQ(sub->status, status_not_supported);
    // The caller owns the sub-space and deletes it separately from its parent.
    delete sub;
    delete space;
  }
}

TEST_F(RingZeroFiles, NamesThatCannotBeOpenedAnswerStatusSevenAtOnce) {
  const char16_t* names[] = {
      u"Q:\\arch1.vkz",               // no such drive
      u"arch1.vkz",                   // not a drive or share path
      u"D:\\missing.vkz",             // no such file
      u"D:\\\u4e2d\u6587.vkz",        // not representable in the OEM code page
      u"\\\\other\\share\\arch1.vkz",  // no such share
  };
  DriverFileSpace* space = Create<DriverFileSpace>();
  for (const char16_t* name : names) {
    // Cleared for each name, or the status left by the previous name would satisfy the check.
    space->status = 0;
    EXPECT_EQ(space->open_read(name), nullptr);
    EXPECT_EQ(space->status, status_not_found);
  }
  delete space;
  // The reader does not wait for a volume the callback declines.
  fs::copy_file(archive->folder + "/arch1.vkz", archive->folder + "/gap1.vkz", fs::copy_options::overwrite_existing);
  // Only the first and last volumes are copied; the missing middle one makes the reader ask for a
  // volume, and decline_ refuses it.
  fs::copy_file(archive->folder + "/arch.vkz", archive->folder + "/gap.vkz", fs::copy_options::overwrite_existing);
  const auto start = std::chrono::steady_clock::now();
  auto reader = OpenRing0(u"D:\\gap1");
  // The reader may fail at opening or only later. Both are accepted, but if it gets as far as the
  // item's information, reading the sectors must fail.
  if (reader) {
    volcore::PartitionInformation info;
    volcore::RestoreOptions options;
    if (reader->GetItemInfo(0, info, options) == nullptr) {
      EXPECT_TRUE(AllSectors(*reader, info.sectorCount).empty());
    }
  }
  // A generous limit: it is there to catch a reader that keeps waiting or retrying, not to measure
  // speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  reader.reset();
  fs::remove(archive->folder + "/gap1.vkz");
  fs::remove(archive->folder + "/gap.vkz");
  EXPECT_EQ(r0sim::OpenFiles(), 0u);
}

TEST_F(RingZeroFiles, ReadsBeyondFourGiBAreRefusedNotWrapped) {
  const std::string path = archive->folder + "/big.bin";
  {
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "0123456789ABCDEF", 16, 0), 16);
    // Extends the file to 5 GiB without writing the data, beyond the 4 GiB that a 32-bit offset
    // can address.
    ASSERT_EQ(::ftruncate(fd, 5ll << 30), 0);
    ::close(fd);
  }
  Ring0File* file = Create<Ring0File>();
  ASSERT_EQ(file->Open(u"D:\\big.bin", {1, 3, 2, 1, 0}), kOk);
  // Taken from the driver's heap, because ReadAt refuses a buffer outside the ring-0 arena.
  uint8_t* out = static_cast<uint8_t*>(AllocateMemory(6));
  std::memset(out, 0, 6);
  // Not zero, so that the check below proves the refused read sets the count to 0.
  uint32_t done = 7;
  // Cut to 32 bits this offset would be 10, where the file holds "ABCDEF"; the buffer that stays
  // zero shows that no such read took place.
  EXPECT_NE(file->ReadAt((1ull << 32) + 10, out, 6, &done), kOk);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(Bytes(out, out + 6), Bytes(6, 0));
  // The start still fits in 32 bits but the end does not: 0xFFFFFFFE + 6 = 0x100000004.
  EXPECT_NE(file->ReadAt(0xFFFFFFFEull, out, 6, &done), kOk);  // would cross 4 GiB
  // The refusals leave the file usable: bytes 10 to 15 of the sixteen written are read as usual.
  ASSERT_EQ(file->ReadAt(10, out, 6, &done), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), "ABCDEF");
  uint64_t size = 0;
  EXPECT_NE(file->GetSize(&size), kOk);  // the size does not fit the call
  FreeMemory(out);
  delete file;
  // As a volume it cannot be opened at all.
  SectorFile* sectors = Create<SectorFile>();
  EXPECT_NE(sectors->Open(u"D:\\big.bin", {1, 3, 2, 1, 0}, 131072), kOk);
  delete sectors;
  fs::remove(path);
}

TEST_F(RingZeroFiles, AddressesOutsideTheArenaAreNeverRead) {
  const std::string path = archive->folder + "/edge2.bin";
  WriteHost(path, Noise(4096, 9));
  Ring0File* file = Create<Ring0File>();
  ASSERT_EQ(file->Open(u"D:\\edge2.bin", {1, 3, 2, 1, 0}), kOk);
  // Ordinary host memory, not from AllocateMemory, and so outside the arena; the pattern shows
  // whether anything was written to it.
  Bytes outside(64, 0xAB);
  uint32_t done = 9;
  EXPECT_EQ(file->ReadAt(0, outside.data(), 64, &done), kErrInvalidParameter);
  EXPECT_EQ(outside, Bytes(64, 0xAB));
  // Calls the layer directly, past the check in Ring0File, to show that the layer refuses such an
  // address by itself.
  ifsmgr::Registers r;
  r.eax = ifsmgr::R0_READFILE;
  r.ebx = file->handle();
  r.ecx = 64;
  r.esi = 0x10;  // below the arena
  ifsmgr::Ring0_FileIO(r);
  // The call reports failure through the carry flag, with the error code in eax.
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.eax, ifsmgr::kErrInvalidParameter);
  delete file;
  fs::remove(path);
}

TEST_F(RingZeroFiles, ExhaustedHeapInsideTheReaderAnswersNotEnoughMemory) {
  DriverFileSpace* space = Create<DriverFileSpace>();
  backupmedia::MultiFileArchiveReader* volumes =
      backupmedia::OpenArchiveReader(space, u"D:\\arch1", u".vkz", &decline_);
  delete space;
  ASSERT_NE(volumes, nullptr);
  std::unique_ptr<volcore::BackupImageReaderImp> reader(volcore::CreateBackupImageReader(volumes));
  ASSERT_NE(reader, nullptr);
  volcore::PartitionInformation info;
  volcore::RestoreOptions options;
  // Done before the heap is limited, so that the item is known and the failure below comes from
  // the restore itself.
  ASSERT_EQ(reader->GetItemInfo(0, info, options), nullptr);
  // A restore reads every volume; the ones not open yet find no heap left.
  volcore::MemoryDevice target(info.sectorCount);
  volcore::PartitionInformation destination = info;
  // The destination starts as a copy of the source's description and is then pointed at the memory
  // device, from sector 0 and without a cancel flag.
  destination.device = &target;
  destination.startSector = 0;
  destination.cancelFlag = nullptr;
  volcore::FormatParameters raw{};
  // The limit equals the bytes in use at this moment, so further growth of the ring-0 heap is
  // refused while existing blocks stay valid.
  r0sim::SetHeapLimit(r0sim::LiveBytes());
  const volcore::ErrorEntry* why = reader->RestorePartition(0, destination, raw);
  // Lifted before the result is checked, so that a failing check does not leave the limit in force
  // for the code after it.
  r0sim::ClearHeapLimit();
  EXPECT_EQ(why, &volcore::ErrNotEnoughMemory) << volcore::ErrorText(why);
  // With the heap back the same restore succeeds.
  EXPECT_EQ(reader->RestorePartition(0, destination, raw), nullptr);
}

TEST_F(RingZeroFiles, DamagedVolumesGiveTheReadersErrorNeverACrash) {
  // Copies named "bad1.vkz", "bad2.vkz", "bad.vkz".
  auto copyName = [&](size_t k) { return archive->folder + "/bad" + archive->volumes[k].substr(4); };
  // Overwrites all the copies, so each damage is applied to whole volumes and does not add to the
  // one before.
  auto copyAll = [&] {
    for (size_t k = 0; k < archive->volumes.size(); ++k)
      fs::copy_file(archive->folder + "/" + archive->volumes[k], copyName(k), fs::copy_options::overwrite_existing);
  };
  auto readEverything = [&]() -> bool {
    const volcore::ErrorEntry* why = nullptr;
    auto reader = OpenRing0(u"D:\\bad1", &why);
    if (!reader) return false;
    bool whole = true;
    for (uint32_t i = 0; i < reader->GetItemCount(); ++i) {
      volcore::PartitionInformation info;
      volcore::RestoreOptions options;
      // GetItemInfo returns null on success, so entering this branch means that the item could not
      // be described.
      if (reader->GetItemInfo(i, info, options)) {
        whole = false;
        continue;
      }
      // The count comes from the archive and may itself be damaged; the cap of 65536 sectors keeps
      // the buffer at 32 MiB or less.
      if (AllSectors(*reader, std::min<uint32_t>(info.sectorCount, 1 << 16)).empty()) whole = false;
    }
    return whole;
  };

  copyAll();
  // Undamaged copies must read completely, or the failures expected below would prove nothing.
  EXPECT_TRUE(readEverything());
  struct Damage {
    const char* what;
    // An index into archive->volumes, whose order is first, second, last: 2 means the volume
    // without a number in its name.
    size_t volume;
    std::function<void(Bytes&)> apply;
  } damages[] = {
      {"truncated last volume", 2, [](Bytes& b) { b.resize(b.size() / 2); }},
      {"truncated first volume", 0, [](Bytes& b) { b.resize(100); }},
      {"foreign bytes", 1, [](Bytes& b) { b = Noise(b.size(), 11); }},
      {"bit flip in the data", 1, [](Bytes& b) { b[b.size() / 2] ^= 0x10; }},
      {"bit flip in the end block", 2, [](Bytes& b) { b[b.size() - 20] ^= 0x01; }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    copyAll();
    const std::string victim = copyName(d.volume);
    Bytes b = ReadHost(victim);
    d.apply(b);
    WriteHost(victim, b);
    EXPECT_FALSE(readEverything());
    // Also holds when the opening fails halfway: volumes that were already open must be closed
    // again.
    EXPECT_EQ(r0sim::OpenFiles(), 0u);
  }
  // Random damage in the manner of the reader's fuzz replay.
  std::mt19937 gen(20261214);
  // With the fixed seed the generator gives the same numbers in every run, so a failing round can
  // be repeated.
  for (int round = 0; round < 40; ++round) {
    copyAll();
    const size_t k = gen() % archive->volumes.size();
    const std::string victim = copyName(k);
    Bytes b = ReadHost(victim);
    // Rounds 0, 8, 16, 24 and 32 also cut the volume, to anything from nothing to one byte less
    // than its size.
    if (round % 8 == 0 && !b.empty()) b.resize(gen() % b.size());
    // Changes one to four places. The value is 1 to 255 and never 0, so each step alters its byte,
    // though two steps may meet on the same one. A volume cut to nothing is skipped, which also
    // avoids a remainder by zero.
    for (int f = 1 + gen() % 4; f > 0 && !b.empty(); --f) b[gen() % b.size()] ^= static_cast<uint8_t>(1 + gen() % 255);
    WriteHost(victim, b);
    // The result is ignored, since random damage may fall where the reader does not notice it; the
    // round checks that reading returns and that no file stays open.
    readEverything();
    EXPECT_EQ(r0sim::OpenFiles(), 0u);
  }
  // The folder is shared with the other tests, so the copies are removed.
  for (size_t k = 0; k < archive->volumes.size(); ++k) fs::remove(copyName(k));
}

}  // namespace
