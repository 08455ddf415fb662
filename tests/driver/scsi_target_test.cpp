// SCSI requests on a mounted disk: sense data and IORS status of every
// refusal, the suspend's closed image, which thread decompresses, disks read
// while a suspend query closes them, and large geometries on a test medium.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bus_fixture.h"
#include "driver/disk/disk_medium.h"
#include "driver/disk/image_holder.h"
#include "driver/framework/status.h"
#include "driver/target/disk_device.h"

using namespace svx;
using drvtest::Bytes;

namespace {

// One FAT16 volume holding a single file is enough here: the tests compare a read with another
// read of the same archive, not with the source files.
drvtest::ArchiveSpec ScsiVolumeSpec() {
  drvtest::ArchiveSpec spec;
  spec.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "SCSI",
                            .files = {stvtest::File("A.BIN", std::string(60000, 'a'))}};
  return spec;
}

class ScsiTargetTest : public drvtest::BusTest {
 protected:
  // A failed mount is recorded but doesn't stop the caller, so a test that looks inside the DCB
  // checks the result for 0 first. Mask bit n asks for the nth letter counted from A = 0; the
  // default 0x10 is bit 4, E:.
  uint32_t MountOne(const std::string& prefix, uint32_t mask = 0x10) {
    uint32_t id = 0;
    EXPECT_EQ(Mount(prefix, mask, &id), kOk);
    return r0sim::DcbOf(id);
  }
};

// Runs a table of requests through r0sim::Execute, one row per kind of answer. IORS status and
// buffer guards are compared in each row; SRB status and sense data only where the request gets
// that far.
TEST_F(ScsiTargetTest, SenseAndStatusOfEveryAnswer) {
  Make("s", ScsiVolumeSpec());
  const uint32_t dcb = MountOne("s");
  ASSERT_NE(dcb, 0u);
  const uint32_t total = r0::Get32(r0::Span(dcb, ios::kDcbSize), ios::kDcbTotalSectors);
  // A zeroed block the size of a DCB that was never mounted; the "unknown DCB" row sends its
  // request there. The rows keep its address, so it is freed only after the loop.
  auto* foreign = static_cast<uint8_t*>(r0sim::AllocateTestBlock(ios::kDcbSize));
  std::memset(foreign, 0, ios::kDcbSize);

  struct Case {
    const char* what;
    r0sim::IoSpec spec;
    uint16_t iors;
    uint8_t srbStatus, senseKey, asc;
  };
  // Takes the spec by value and returns the changed copy, so a row can bend one field of a
  // ready-made request inside the initializer.
  auto with = [&](r0sim::IoSpec s, auto change) {
    change(s);
    return s;
  };
  // The reads probe the limits from several sides. From total - 1, two sectors end one past the
  // disk. From 0xFFFFFFFF, two sectors wrap to 1 in 32-bit arithmetic, so a narrow sum would
  // accept them. Four sectors need 2048 bytes, and the short buffer offers 1024.
  const Case cases[] = {
      {"TEST UNIT READY", drvtest::Scsi(dcb, {0, 0, 0, 0, 0, 0}), 0, 1, 0, 0},
      {"WRITE(10)", drvtest::Scsi(dcb, drvtest::Cdb10(0x2A, 70, 1), 512), 0x16, 0x84, 5, 0x20},
      {"INQUIRY", drvtest::Scsi(dcb, {0x12, 0, 0, 0, 36, 0}, 36), 0x16, 0x84, 5, 0x20},
      {"not execute-SCSI", with(drvtest::Read10(dcb, 0, 1), [](auto& s) { s.srbFunction = 1; }), 0x16, 0x84, 5,
       0x20},
      {"READ CAPACITY into 4 bytes", drvtest::Scsi(dcb, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 4), 0x16, 0x84, 5, 0x24},
      {"READ(10) past the end", drvtest::Read10(dcb, total - 1, 2), 0x16, 0x84, 2, 4},
      {"READ(10) at 0xFFFFFFFF", drvtest::Read10(dcb, 0xFFFFFFFF, 2), 0x16, 0x84, 2, 4},
      {"READ(10) into a short buffer", with(drvtest::Read10(dcb, 0, 4), [](auto& s) { s.dataBytes = 1024; }), 0x15,
       0x84, 2, 4},
      {"list past 32 bits", with(drvtest::Read10(dcb, 70, 0), [](auto& s) {
         // With dataBytes 0 the length comes from the list alone. Its 0x00800001 sectors are
         // 0x100000200 bytes, which truncated to 32 bits would look like a harmless 512.
         s.dataBytes = 0;
         s.sg = {1, 0x00800000};
       }), 0x16, 0x84, 2, 4},
      {"list past the end", with(drvtest::Read10(dcb, total - 2, 0), [](auto& s) {
         // The first element, at total - 2, fits by itself; the second starts at total - 1 and
         // runs one sector over. The request must be judged by the sum of its elements.
         s.dataBytes = 0;
         s.sg = {1, 2};
       }), 0x16, 0x84, 2, 4},
      {"no SRB", with(drvtest::Read10(dcb, 0, 1), [](auto& s) { s.cdb.clear(); }), 0x16, 0, 0, 0},
      {"unknown DCB", with(drvtest::Read10(dcb, 0, 1), [&](auto& s) { s.iopDcb = r0::Address(foreign); }), 0x17, 0,
       0, 0},
      {"no memory for the wrapper", with(drvtest::Read10(dcb, 0, 1), [](auto& s) { s.starveHeap = true; }), 0x1A, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const r0sim::IoResult r = r0sim::Execute(c.spec);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(r.iors, c.iors);
    // Checked for refused requests too: a refusal must not write outside the caller's buffers
    // either.
    EXPECT_TRUE(r.buffersIntact);
    // The zeros these rows carry for SRB status and sense are placeholders and are not compared.
    if (c.spec.cdb.empty() || c.iors == 0x17 || c.iors == 0x1A) continue;
    EXPECT_EQ(r.srbStatus, c.srbStatus);
    EXPECT_EQ(r.senseKey, c.senseKey);
    EXPECT_EQ(r.asc, c.asc);
    // An SRB that ended with sense data must also show SCSI status 2, check condition, and sense
    // in the fixed format, whose first byte is 0x70.
    if (c.srbStatus == 0x84) {
      EXPECT_EQ(r.scsiStatus, 2);
      EXPECT_EQ(r.senseCode, 0x70);
    }
  }
  vmm::HeapFree(foreign, 0);

  // A target whose busy bit is set completes the next request at once.
  auto* d = static_cast<uint8_t*>(r0::Span(dcb, ios::kDcbSize));
  // The flag word belongs to a live DCB, so the bit is set and cleared atomically and the other
  // flags keep their values. The second read proves that the busy answer left nothing behind that
  // blocks later requests.
  ios::DeviceFlags(d).fetch_or(ios::DCB_DEV_BUSY);
  EXPECT_EQ(r0sim::Execute(drvtest::Read10(dcb, 0, 1)).iors, ios::IORS_BUSY);
  ios::DeviceFlags(d).fetch_and(~ios::DCB_DEV_BUSY);
  EXPECT_EQ(r0sim::Execute(drvtest::Read10(dcb, 0, 1)).iors, ios::IORS_SUCCESS);
}

// The second Broadcast argument selects the power event: 0 is the suspend query, 7 the resume, 2 a
// failed suspend and 4 the suspend itself. The open-file count shows whether the image is really
// closed, the reads whether it came back unchanged.
TEST_F(ScsiTargetTest, ASuspendQueryClosesTheImageAndAResumeReopensIt) {
  Make("s", ScsiVolumeSpec());
  const uint32_t dcb = MountOne("s");
  const Bytes before = r0sim::Execute(drvtest::Read10(dcb, 60, 8)).data;
  ASSERT_EQ(before.size(), 8 * 512u);
  // Taken while the disk is mounted, so the image's own handle is in the count and closing it
  // shows as files - 1.
  const uint64_t files = r0sim::OpenFiles();

  EXPECT_EQ(r0sim::Broadcast(0x218, 0, 0), 1u);
  EXPECT_EQ(r0sim::OpenFiles(), files - 1);
  // The closed image is reported differently by command: READ CAPACITY answers not ready with
  // sense 4/0, TEST UNIT READY answers no device with sense 2/4, and a read is not ready.
  const r0sim::IoResult capacity = r0sim::Execute(drvtest::Scsi(dcb, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8));
  EXPECT_EQ(capacity.iors, ios::IORS_NOT_READY);
  EXPECT_EQ(capacity.senseKey, 4);
  EXPECT_EQ(capacity.asc, 0);
  const r0sim::IoResult ready = r0sim::Execute(drvtest::Scsi(dcb, {0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ready.iors, ios::IORS_NO_DEVICE);
  EXPECT_EQ(ready.senseKey, 2);
  EXPECT_EQ(ready.asc, 4);
  EXPECT_EQ(r0sim::Execute(drvtest::Read10(dcb, 60, 8)).iors, ios::IORS_NOT_READY);
  // Associating the DCB now leaves its removable flag as it is.
  EXPECT_EQ(r0sim::SendAep(ios::AEP_ASSOCIATE_DCB, dcb), 0);

  EXPECT_EQ(r0sim::Broadcast(0x218, 7, 0), 1u);
  EXPECT_EQ(r0sim::Execute(drvtest::Read10(dcb, 60, 8)).data, before);
  // A second query closes the image again, so the event that follows is tested from the closed
  // state and not from an image that was still open.
  EXPECT_EQ(r0sim::Broadcast(0x218, 0, 0), 1u);
  EXPECT_EQ(r0sim::Broadcast(0x218, 2, 0), 1u);  // the suspend failed
  EXPECT_EQ(r0sim::Execute(drvtest::Read10(dcb, 60, 8)).data, before);
  EXPECT_EQ(r0sim::Broadcast(0x218, 4, 0), 1u);  // the suspend itself: nothing
  EXPECT_EQ(r0sim::Execute(drvtest::Read10(dcb, 60, 8)).data, before);
  // After two rounds of closing and reopening the count is back at its start; a handle leaked by
  // either round would raise it.
  EXPECT_EQ(r0sim::OpenFiles(), files);
}

// Sends the same read three ways and compares the thread that served it: queued, synchronous from
// the IOS thread, and synchronous from the test's own thread.
TEST_F(ScsiTargetTest, ReadsRunOnTheDisksWorkerUnlessSynchronous) {
  Make("s", ScsiVolumeSpec());
  const uint32_t dcb = MountOne("s");
  const r0sim::IoResult queued = r0sim::Execute(drvtest::Read10(dcb, 63, 4));
  const r0sim::IoResult sync = r0sim::Execute(drvtest::Read10(dcb, 63, 4, ios::IORF_SYNC));
  r0sim::IoSpec here = drvtest::Read10(dcb, 63, 4, ios::IORF_SYNC);
  // The request is now issued by the test thread. A synchronous read must follow its sender, so
  // this tells "runs on the caller" from "runs on the IOS thread".
  here.onIosThread = false;
  const r0sim::IoResult mine = r0sim::Execute(here);
  ASSERT_EQ(queued.iors, 0);
  ASSERT_EQ(sync.iors, 0);
  // Neither the IOS thread nor the test thread may serve a queued read, which leaves a third one,
  // the worker.
  EXPECT_NE(queued.thread, r0sim::IosThread());
  EXPECT_NE(queued.thread, vmm::GetCurThreadHandle());
  EXPECT_EQ(sync.thread, r0sim::IosThread());
  EXPECT_EQ(mine.thread, vmm::GetCurThreadHandle());
  EXPECT_EQ(queued.data, sync.data);
  EXPECT_EQ(mine.data, sync.data);
  // Commands that do not read answer on the thread that sent them.
  EXPECT_EQ(r0sim::Execute(drvtest::Scsi(dcb, {0, 0, 0, 0, 0, 0})).thread, r0sim::IosThread());
}

TEST_F(ScsiTargetTest, TwoDisksReadWhileASuspendQueryClosesThem) {
  Make("s", ScsiVolumeSpec());
  // Both disks come from the same archive, so one expected buffer serves both readers.
  const uint32_t dcbs[2] = {MountOne("s", 0x10), MountOne("s", 0x20)};
  const Bytes expected = r0sim::Execute(drvtest::Read10(dcbs[0], 63, 16)).data;
  ASSERT_EQ(expected.size(), 16 * 512u);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, served{0};
  std::vector<std::thread> readers;
  for (uint32_t dcb : dcbs) {
    // The DCB is captured by value because the loop variable changes with each pass; the shared
    // counters, the flag and the expected data are captured by reference and outlive the threads,
    // which are joined below.
    readers.emplace_back([&, dcb] {
      while (!stop) {
        // Two outcomes are allowed: success with the complete data, or not ready while the image
        // is closed. Success with other bytes counts as wrong, like any other status.
        const r0sim::IoResult r = r0sim::Execute(drvtest::Read10(dcb, 63, 16));
        if (r.iors == 0 && r.data == expected) ++served;
        else if (r.iors != ios::IORS_NOT_READY) ++wrong;
      }
    });
  }
  // Each round leaves the image closed and then open for about 2 ms, so reads meet both states and
  // the changes between them. The last event is a resume.
  for (int i = 0; i < 20; ++i) {
    r0sim::Broadcast(0x218, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    r0sim::Broadcast(0x218, 7, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stop = true;
  // The join comes before the counters are judged, and before the vector goes: destroying a
  // joinable std::thread ends the process.
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
  // Without this the test could pass with every read refused, since not ready is no error here.
  EXPECT_GT(served, 0);
}

// A medium of any size, sector s reading as bytes of s: the geometry and the
// reads of large disks without a large archive.
class PatternMedium : public DiskMedium {
 public:
  // The geometry is derived from the stored sectors plus 63 in front, at 16 heads, so
  // TotalSectors() can exceed the stored count.
  explicit PatternMedium(uint32_t stored) : DiskMedium(true) {
    const PresentedGeometry g = PresentGeometry(stored, 63, 16);
    geometry_.cylinders = g.cylinders;
    geometry_.tracksPerCylinder = 16;
  }
  // On entry *size is the room in the buffer; it is not changed. Both limits are computed in 64
  // bits, so a huge count or a start near 0xFFFFFFFF is refused and cannot wrap into range.
  uint32_t Read(uint32_t first, uint32_t count, void* buffer, uint32_t* size) override {
    if (static_cast<uint64_t>(count) * 512 > *size) return kErrInsufficientBuffer;
    if (static_cast<uint64_t>(first) + count > TotalSectors()) return kErrInvalidParameter;
    // The fill is the sector number's low byte: sector 1000942 reads as 0xEE. The pattern repeats
    // every 256 sectors, so it catches an offset error unless that is a multiple of 256.
    for (uint32_t i = 0; i < count; ++i) std::memset(static_cast<uint8_t*>(buffer) + i * 512ull, (first + i) & 0xFF, 512);
    return kOk;
  }
};

class PatternDisk : public GeometryDiskDevice {
 public:
  PatternDisk(uint32_t id, uint32_t stored) : GeometryDiskDevice(id) { SetMedium(Create<PatternMedium>(stored)); }
  // Retire runs while the object is still a whole PatternDisk. Once the base destructor has begun,
  // a virtual call no longer reaches the override below.
  ~PatternDisk() override { Retire(); }
  uint32_t GetInquiryStrings(char* vendor, char* product, char* revision) override {
    std::strcpy(vendor, "TEST");
    std::strcpy(product, "PATTERN");
    std::strcpy(revision, "1");
    return kOk;
  }
};

TEST_F(ScsiTargetTest, LargeGeometriesReachTheDcbAndReadsStopAtTheEnd) {
  struct Case {
    // A cylinder is 16 * 63 = 1008 sectors and the count is rounded up: 1000000 + 63 needs 993
    // cylinders, which present 993 * 1008 = 1000944 sectors.
    uint32_t stored, cylinders, total;
  } cases[] = {{1000000, 993, 1000944}, {2000000, 1985, 2000880}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The disk is attached to the adapter by hand, without Mount, because no archive stands behind
    // it. The DCB is looked up only after WaitForDisk, when the bus has finished with the new
    // unit.
    const uint32_t id = bus_->AllocateAddress();
    PatternDisk* disk = Create<PatternDisk>(id, c.stored);
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->error(), kOk);
    ASSERT_EQ(bus_->FindAdapter(0)->AttachTarget(disk), kOk);
    ASSERT_EQ(bus_->WaitForDisk(disk), kOk);
    const uint32_t dcb = r0sim::DcbOf(id);
    const auto* d = static_cast<const uint8_t*>(r0::Span(dcb, ios::kDcbSize));
    EXPECT_EQ(r0::Get32(d, ios::kDcbCylinders), c.cylinders);
    EXPECT_EQ(r0::Get32(d, ios::kDcbTotalSectors), c.total);
    const r0sim::IoResult capacity = r0sim::Execute(drvtest::Scsi(dcb, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8));
    // READ CAPACITY returns the address of the last sector, not the number of sectors, hence the -
    // 1.
    EXPECT_EQ(drvtest::BigEndian32(capacity.data.data()), c.total - 1);
    const r0sim::IoResult last = r0sim::Execute(drvtest::Read10(dcb, c.total - 2, 2));
    ASSERT_EQ(last.iors, 0);
    EXPECT_EQ(last.data[0], static_cast<uint8_t>(c.total - 2));
    EXPECT_EQ(last.data[512], static_cast<uint8_t>(c.total - 1));
    EXPECT_EQ(r0sim::Execute(drvtest::Read10(dcb, c.total - 1, 2)).iors, ios::IORS_INVALID_COMMAND);
    EXPECT_EQ(r0sim::Execute(drvtest::Read10(dcb, c.total, 1)).iors, ios::IORS_INVALID_COMMAND);
    r0sim::IoSpec list = drvtest::Read10(dcb, c.total - 3, 0);
    list.dataBytes = 0;
    // Three one-sector elements end exactly at the last sector. The third lands at byte 2 * 512 =
    // 1024 and must carry the pattern of total - 1.
    list.sg = {1, 1, 1};
    const r0sim::IoResult three = r0sim::Execute(list);
    ASSERT_EQ(three.iors, 0);
    EXPECT_EQ(three.data[1024], static_cast<uint8_t>(c.total - 1));
  }
}

TEST_F(ScsiTargetTest, ADamagedChunkFailsOnlyTheReadsThatMeetIt) {
  drvtest::ArchiveSpec spec;
  // Noise hardly compresses, so the file's data makes up most of the archive and the byte changed
  // below falls inside it.
  const Bytes noise = drvtest::Noise(400000, 3);
  spec.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16,
                            .files = {stvtest::File("N.BIN", std::string(noise.begin(), noise.end()))}};
  const drvtest::MadeArchive made = Make("bad", spec);
  const std::string volume = dir_.file(made.volumes.back());
  Bytes bytes = drvtest::ReadHost(volume);
  // XOR with a nonzero value changes the byte whatever it was. The mount below must still succeed:
  // the damage may surface only when a read needs that chunk.
  bytes[bytes.size() * 3 / 4] ^= 0x5A;  // inside the file's compressed data
  drvtest::WriteHost(volume, bytes);
  const uint32_t dcb = MountOne("bad");
  ASSERT_NE(dcb, 0u);
  const uint32_t total = r0::Get32(r0::Span(dcb, ios::kDcbSize), ios::kDcbTotalSectors);
  int failed = 0;
  // Walks the whole disk in steps of 128 sectors, the last one cut to what remains, so a request
  // never runs past the end and a failure can only come from the damage.
  for (uint32_t s = 0; s < total; s += 128) {
    const r0sim::IoResult r = r0sim::Execute(drvtest::Read10(dcb, s, static_cast<uint16_t>(std::min(128u, total - s))));
    if (r.iors == 0) continue;
    ++failed;
    EXPECT_EQ(r.iors, ios::IORS_DEVICE_ERROR) << s;
    EXPECT_EQ(r.senseKey, 2);
    EXPECT_EQ(r.asc, 4);
  }
  // At least one read must have met the damage, or the checks in the loop would never have run.
  EXPECT_GT(failed, 0);
}

}  // namespace
