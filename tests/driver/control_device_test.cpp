// The device-control interface as a client process sees it: opening and
// closing, function decoding and record sizes, driver and disk information,
// mounting and dismounting, user objects across two threads, and every
// pointer, size and handle a client can get wrong.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bus_fixture.h"
#include "driver/framework/status.h"
#include "generic/partition_info.h"
#include "tests/support/disk_image.h"
#include "platform/win32/registry.h"
#include "tests/support/run.h"

using namespace svx;
using namespace std::chrono_literals;
using drvtest::Bytes;

namespace {

// Calls the driver as client processes do and checks answers, returned records and what is left
// behind. Client stands for one simulated process and builds its records in that process's memory,
// because addresses elsewhere are refused. Query and Command wrap the two function codes, Mount
// and User build on Command, and all of them pass through Call. A process has to open the driver
// before its objects can be used. Counts of live blocks, locked pages and events, taken before and
// after, show whether closing and failing calls give back what they took.
constexpr uint32_t kQuery = 0x00222404;
constexpr uint32_t kCommand = 0x00222408;
// Nonzero, so that zeros written past the end of a zeroed block still show.
constexpr uint8_t kCanary = 0xC5;

// A client process with memory of its own; calls run as that process.
class Client {
 public:
  // The records made by the calls below are not given back one by one; they go with the process,
  // so its memory must be large enough for a whole test.
  explicit Client(uint32_t bytes = 1 << 20) : process(r0sim::CreateProcess(bytes)) {}
  ~Client() { r0sim::DestroyProcess(process); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // n bytes of its memory with canaries on both sides.
  uint8_t* Alloc(uint32_t n) {
    // 16 guard bytes on each side make n + 32, and the caller gets the address just past the first
    // guard.
    auto* p = static_cast<uint8_t*>(r0sim::ProcessAllocate(process, n + 32));
    std::memset(p, kCanary, n + 32);
    std::memset(p + 16, 0, n);
    return p + 16;
  }
  // Looks at p[-1] down to p[-16] and at p[n] up to p[n + 15]. n must be the size given to Alloc,
  // or the guard after the block is sought in the wrong place.
  static bool Intact(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < 16; ++i)
      if (p[-1 - static_cast<int>(i)] != kCanary || p[n + i] != kCanary) return false;
    return true;
  }
  uint32_t Call(uint32_t code, uint32_t in = 0, uint32_t inSize = 0) {
    // The call is judged by the current process, which decides whose memory and handles count. It
    // is set back to 0 so that the test's own code does not run as a client.
    r0sim::SetCurrentProcess(process);
    const uint32_t r = r0sim::DeviceIoControl(code, in, inSize);
    r0sim::SetCurrentProcess(0);
    return r;
  }
  // Code 0 opens and 0xFFFFFFFF closes; neither carries a record.
  uint32_t Open() { return Call(0); }
  uint32_t Close() { return Call(0xFFFFFFFF); }
  // The record holds the subcode, then the input's size and address, then the output's size and
  // address, in five 32-bit fields of its 24 bytes. All 24 bytes exist whatever recordSize claims,
  // so a short size is refused for the claim alone.
  uint32_t Query(uint32_t subcode, uint32_t inSize, uint32_t in, uint32_t outSize, uint32_t out,
                 uint32_t recordSize = 24, uint32_t code = kQuery) {
    uint8_t* record = Alloc(24);
    r0::Put32(record, 0, subcode);
    r0::Put32(record, 4, inSize);
    r0::Put32(record, 8, in);
    r0::Put32(record, 12, outSize);
    r0::Put32(record, 16, out);
    return Call(code, r0::Address(record), recordSize);
  }
  // Same idea with 12 bytes: the command type, the address of its parameter and the parameter's
  // size.
  uint32_t Command(uint32_t type, uint32_t param, uint32_t size, uint32_t recordSize = 12) {
    uint8_t* record = Alloc(12);
    r0::Put32(record, 0, type);
    r0::Put32(record, 4, param);
    r0::Put32(record, 8, size);
    return Call(kCommand, r0::Address(record), recordSize);
  }
  // Mount through command 10; the descriptor's fields as given.
  uint32_t Mount(const std::u16string& before, uint32_t* id, uint32_t mask = 0x10, uint32_t kind = 1,
                 uint32_t item = 0) {
    uint8_t* b = Text(before);
    uint8_t* a = Text(u".vkz");
    // 28 bytes; the first field stays zero and the two name parts are passed as addresses in the
    // same process.
    uint8_t* d = Alloc(28);
    r0::Put32(d, 4, kind);
    r0::Put32(d, 8, mask);
    r0::Put8(d, 12, 1);
    r0::Put32(d, 16, r0::Address(b));
    r0::Put32(d, 20, r0::Address(a));
    r0::Put32(d, 24, item);
    uint8_t* p = Alloc(16);
    // The first field of the parameter takes the new id, so it starts with a marker; the
    // descriptor's address goes into the last field.
    r0::Put32(p, 0, 0xEEEEEEEE);
    r0::Put32(p, 12, r0::Address(d));
    const uint32_t r = Command(10, r0::Address(p), 16);
    if (id) *id = r0::Get32(p, 0);
    return r;
  }
  uint8_t* Text(const std::u16string& s) {
    uint8_t* p = Alloc(static_cast<uint32_t>(s.size() + 1) * 2);
    // Copies the terminating zero as well: 4 characters take 10 bytes.
    std::memcpy(p, s.c_str(), (s.size() + 1) * 2);
    return p;
  }
  // A user-object command with its parameter record; the record afterwards.
  uint32_t User(uint32_t type, std::vector<uint32_t> fields, std::vector<uint32_t>* out = nullptr) {
    // One block serves both ways: the fields go in, the driver writes its results over them, and
    // three fields make 12 bytes.
    uint8_t* p = Alloc(static_cast<uint32_t>(fields.size()) * 4);
    for (size_t i = 0; i < fields.size(); ++i) r0::Put32(p, i * 4, fields[i]);
    const uint32_t r = Command(type, r0::Address(p), static_cast<uint32_t>(fields.size()) * 4);
    // Copied back even when the command failed, so tests can look at the record after an error
    // too.
    if (out) {
      out->clear();
      for (size_t i = 0; i < fields.size(); ++i) out->push_back(r0::Get32(p, i * 4));
    }
    return r;
  }

  uint32_t process;
};

// A small FAT16 disk. The disk information tests look for its label, and the dump test reads the
// 5000 bytes of A.TXT back.
drvtest::ArchiveSpec Fat16Spec() {
  drvtest::ArchiveSpec spec;
  spec.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "CLIENT",
                            .files = {stvtest::File("A.TXT", std::string(5000, 'a'))}};
  return spec;
}

class ControlDeviceTest : public drvtest::BusTest {
 protected:
  std::u16string Before(const std::string& prefix) {
    return u"D:\\" + std::u16string(prefix.begin(), prefix.end());
  }
};

TEST_F(ControlDeviceTest, OpeningIsOncePerProcessAndClosingLeavesMounts) {
  Make("a", Fat16Spec());
  Client one, two;
  EXPECT_EQ(two.Open(), kOk);
  uint32_t id = 0;
  ASSERT_EQ(two.Mount(Before("a"), &id), kOk);
  EXPECT_EQ(id, 0u);
  r0sim::WaitIosIdle();  // IOS frees its last event packet after the mount wakes
  // Taken with the mount in place and before the other client opens, so that its closing must
  // bring back exactly these numbers.
  const uint64_t blocks = r0sim::LiveBlocks(), pages = r0sim::LockedPages();
  EXPECT_EQ(one.Open(), kOk);
  // A second opening by the same process is refused and does not nest; one close is enough to undo
  // the first.
  EXPECT_EQ(one.Open(), kErrInvalidHandle);
  std::vector<uint32_t> buffer;
  ASSERT_EQ(one.User(2, {0, 5000, 0}, &buffer), kOk);
  ASSERT_EQ(one.User(6, {1, 0}), kOk);
  // Shows that the objects really took memory and locked pages; otherwise the equal counts after
  // closing would prove nothing.
  EXPECT_GT(r0sim::LiveBlocks(), blocks);
  EXPECT_GT(r0sim::LockedPages(), pages);
  EXPECT_EQ(one.Close(), kOk);
  EXPECT_EQ(one.Close(), kOk);  // none left: still 0
  EXPECT_EQ(r0sim::LiveBlocks(), blocks);
  EXPECT_EQ(r0sim::LockedPages(), pages);
  EXPECT_NE(r0sim::DcbOf(0), 0u);  // the disk stays
  EXPECT_EQ(one.User(6, {1, 0}), kErrInvalidHandle);  // closed: no objects
  EXPECT_EQ(one.Open(), kOk);
}

TEST_F(ControlDeviceTest, FunctionsRecordSizesAndDriverInformation) {
  Client c;
  ASSERT_EQ(c.Open(), kOk);
  // 40 bytes more than the 260 asked for, so that a write past the output can be seen.
  uint8_t* info = c.Alloc(300);
  struct Case {
    const char* what;
    uint32_t code, subcode, recordSize, outSize, answer;
  } cases[] = {
      {"query", 0x00222404, 1, 24, 260, kOk},
      {"other type bits", 0x00002404, 1, 24, 260, kOk},
      {"function 0x903", 0x0022240C, 1, 24, 260, kErrInvalidParameter},
      {"23 bytes", kQuery, 1, 23, 260, kErrInvalidParameter},
      {"259 output bytes", kQuery, 1, 24, 259, kErrInvalidParameter},
      {"subcode 9", kQuery, 9, 24, 260, kErrInvalidParameter},
      {"subcode 0", kQuery, 0, 24, 260, kErrInvalidParameter},
  };
  // Bits 2 to 13 of a code hold the function: 0x00222404 and 0x00002404 both give 0x901 and differ
  // just in the device type, which is not looked at. 0x0022240C gives 0x903 and is refused.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Filled anew for each case, so that a refused query can be shown to have left the output
    // alone.
    std::memset(info, 0xAB, 300);
    EXPECT_EQ(c.Query(k.subcode, 0, 0, k.outSize, r0::Address(info), k.recordSize, k.code), k.answer);
    if (k.answer != kOk) {
      EXPECT_EQ(info[0], 0xAB);
      continue;
    }
    EXPECT_EQ(r0::Get32(info, 0), 0x0101000Du);
    const std::string text(reinterpret_cast<const char*>(info + 4));
    EXPECT_EQ(text.rfind("Virtual Bus for 9x/Me", 0), 0u) << text;
    // The rest of the text field must be zero, so no old memory reaches the client behind the
    // text.
    EXPECT_TRUE(std::all_of(info + 4 + text.size(), info + 260, [](uint8_t b) { return b == 0; }));
    // The first byte past the 260 bytes of output.
    EXPECT_EQ(info[260], 0xAB);
  }
  // Types 0 and 12 lie just outside the commands 1 to 11 that these tests use.
  EXPECT_EQ(c.Command(0, 0, 0), kErrNotSupported);
  EXPECT_EQ(c.Command(12, 0, 0), kErrNotSupported);
  EXPECT_EQ(c.Command(1, 0, 4, 11), kErrInvalidParameter);
  EXPECT_EQ(c.Call(0x00222408, 0, 12), kErrInvalidParameter);  // no record at all
}

TEST_F(ControlDeviceTest, MountListDescribeAndDismountThroughCommands) {
  Make("a", Fat16Spec());
  Client c;
  ASSERT_EQ(c.Open(), kOk);
  std::vector<uint32_t> ids(3);
  // The masks 0x10, 0x20 and 0x40 ask for E, F and G, and the ids go up in steps of 0x100.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(c.Mount(Before("a"), &ids[i], 0x10u << i), kOk);
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x000, 0x100, 0x200}));

  uint8_t* list = c.Alloc(32);
  // The list is a capacity, a count and the ids, 4 bytes each, so three disks need 8 + 3 * 4 = 20
  // bytes. With 19 the count is still given, so a client can learn the size it needs, but no id is
  // written.
  r0::Put32(list, 0, 19);
  EXPECT_EQ(c.Query(2, 0, 0, 32, r0::Address(list)), kErrInsufficientBuffer);
  EXPECT_EQ(r0::Get32(list, 4), 3u);
  EXPECT_EQ(r0::Get32(list, 8), 0u);
  r0::Put32(list, 0, 20);
  EXPECT_EQ(c.Query(2, 0, 0, 32, r0::Address(list)), kOk);
  // The disk mounted last comes first.
  EXPECT_EQ(r0::Get32(list, 8), 0x200u);
  EXPECT_EQ(r0::Get32(list, 12), 0x100u);
  EXPECT_EQ(r0::Get32(list, 16), 0x000u);
  // A capacity beyond the output: only the output counts.
  uint8_t* small = c.Alloc(12);
  // The claimed 1000 bytes would hold all three ids, but the output ends after 12, room for one.
  // 12 is also the least output accepted; 11 is an invalid parameter.
  r0::Put32(small, 0, 1000);
  EXPECT_EQ(c.Query(2, 0, 0, 12, r0::Address(small)), kErrInsufficientBuffer);
  EXPECT_TRUE(Client::Intact(small, 12));
  EXPECT_EQ(c.Query(2, 0, 0, 11, r0::Address(small)), kErrInvalidParameter);

  uint8_t* id = c.Alloc(8);
  uint8_t* info = c.Alloc(88);
  // The block has 8 bytes, so the input size of 8 below lies fully in the client's memory and is
  // refused for being other than 4.
  r0::Put32(id, 0, 0x100);
  EXPECT_EQ(c.Query(3, 8, r0::Address(id), 88, r0::Address(info)), kErrInvalidParameter);
  EXPECT_EQ(c.Query(3, 4, r0::Address(id), 87, r0::Address(info)), kErrInvalidParameter);
  EXPECT_EQ(c.Query(3, 4, r0::Address(id), 88, r0::Address(info)), kOk);
  EXPECT_EQ(r0::Get32(info, 0), 0u);
  EXPECT_EQ(r0::Get32(info, 4), 0x20u);
  // The mounted disk puts 63 sectors in front of the partition, so they come off the disk's total
  // to give the partition's size.
  const uint32_t stored = static_cast<uint32_t>(r0::Get32(r0::Span(r0sim::DcbOf(0x100), ios::kDcbSize),
                                                          ios::kDcbTotalSectors)) - 63;
  EXPECT_EQ(r0::Get32(info, 8), stored * 512);
  // The upper half of the size in bytes, zero for a partition this small.
  EXPECT_EQ(r0::Get32(info, 12), 0u);
  EXPECT_EQ(r0::Get32(info, 16), static_cast<uint32_t>(volcore::kFsFat16));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info + 20), 6), "CLIENT");
  EXPECT_TRUE(Client::Intact(info, 88));
  r0::Put32(id, 0, 0x300);
  // 0x300 would be the next id and has not been given out.
  EXPECT_EQ(c.Query(3, 4, r0::Address(id), 88, r0::Address(info)), kErrBadCommand);

  uint8_t* param = c.Alloc(8);
  r0::Put32(param, 0, 0x100);
  EXPECT_EQ(c.Command(11, r0::Address(param), 5), kErrInvalidParameter);
  // Disk 0x100 was mounted with mask 0x20, so its letter is F. A file held there refuses the
  // dismount and the disk stays until the file is released.
  Hold('F');
  EXPECT_EQ(c.Command(11, r0::Address(param), 4), kErrAccessDenied);
  EXPECT_NE(r0sim::DcbOf(0x100), 0u);
  Release('F');
  EXPECT_EQ(c.Command(11, r0::Address(param), 4), kOk);
  // The list is read once IOS has worked through the events of the dismount.
  r0sim::WaitIosIdle();
  r0::Put32(list, 0, 32);
  EXPECT_EQ(c.Query(2, 0, 0, 32, r0::Address(list)), kOk);
  EXPECT_EQ(r0::Get32(list, 4), 2u);
  r0::Put32(param, 0, 0x100);
  EXPECT_EQ(c.Command(11, r0::Address(param), 4), kErrBadCommand);
}

// Subcode 3 names the drive letters only once IOS has built the volume on
// the disk (here never: the simulated disk pass takes a boot sector for FAT
// by its type text, which this archive lacks), and gives the partition's
// size in 64 bits.
TEST_F(ControlDeviceTest, DiskInformationHasNoLettersWithoutAVolumeAndSizesPast4GiB) {
  drvtest::ArchiveSpec unknown = Fat16Spec();
  // Patched after the check, so the strict volume check still sees the boot sector as it was made.
  unknown.patchAfterCheck = true;
  unknown.patch = [](Bytes& image, const stvtest::Partition& part) {
    // 0x36 is where a FAT16 boot sector keeps its type text; the rest of the boot sector stays as
    // it was.
    std::memcpy(image.data() + part.start * 512 + 0x36, "NOVOL", 5);
  };
  Make("n", unknown);
  drvtest::ArchiveSpec big;
  big.diskBytes = 5ull << 30;  // sparse: only the file system's metadata is stored
  big.fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat32, .label = "BIG", .cluster_size = 32768};
  Make("big", big);
  Client c;
  ASSERT_EQ(c.Open(), kOk);
  uint32_t noVolume = 0, large = 0;
  ASSERT_EQ(c.Mount(Before("n"), &noVolume, 0x10), kOk);
  ASSERT_EQ(c.Mount(Before("big"), &large, 0x20), kOk);
  r0sim::WaitIosIdle();

  uint8_t* id = c.Alloc(4);
  uint8_t* info = c.Alloc(88);
  // Both blocks are used again for each disk, so the fields of one must be checked before the next
  // call overwrites them.
  auto describe = [&](uint32_t disk) {
    r0::Put32(id, 0, disk);
    return c.Query(3, 4, r0::Address(id), 88, r0::Address(info));
  };
  ASSERT_EQ(describe(noVolume), kOk);
  EXPECT_EQ(r0::Get32(r0::Span(r0sim::DcbOf(noVolume), ios::kDcbSize), ios::kDcbLogical), 0u);
  // No letter is reported although E was asked for in the mount. The kind and the label below are
  // still known without a volume.
  EXPECT_EQ(r0::Get32(info, 4), 0u);
  EXPECT_EQ(r0::Get32(info, 16), static_cast<uint32_t>(volcore::kFsFat16));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(info + 20), 6), "CLIENT");

  ASSERT_EQ(describe(large), kOk);
  EXPECT_NE(r0::Get32(r0::Span(r0sim::DcbOf(large), ios::kDcbSize), ios::kDcbLogical), 0u);
  EXPECT_EQ(r0::Get32(info, 4), 0x20u);
  // The size comes in two halves, the low one at offset 8 and the high one at 12. Just under 5
  // GiB, the high half is 1.
  const uint64_t bytes = (uint64_t{r0::Get32(info, 12)} << 32) | r0::Get32(info, 8);
  const uint64_t presented = r0::Get32(r0::Span(r0sim::DcbOf(large), ios::kDcbSize), ios::kDcbTotalSectors);
  EXPECT_GT(bytes, 4ull << 30);
  EXPECT_EQ(bytes, (presented - 63) * 512);
  EXPECT_EQ(r0::Get32(info, 16), static_cast<uint32_t>(volcore::kFsFat32));
}

TEST_F(ControlDeviceTest, PointersOutsideTheCallersMemoryAreRefused) {
  Make("a", Fat16Spec());
  Client c, other;
  ASSERT_EQ(c.Open(), kOk);
  uint32_t size = 0;
  const uint32_t base = r0sim::RegionOf(c.process, &size);
  const uint32_t end = base + size;
  // Valid memory, but of another process; its zeros are compared at the end to show that nothing
  // was written there.
  uint8_t* foreign = other.Alloc(300);
  // Memory that the driver itself could use, so just a check against the caller's own region can
  // refuse it.
  auto* driverHeap = static_cast<uint8_t*>(r0sim::AllocateTestBlock(300));
  struct Where {
    const char* what;
    uint32_t address;
  } bad[] = {{"another process", r0::Address(foreign)},
             {"the driver's heap", r0::Address(driverHeap)},
             {"straddling the end", end - 2},
             {"null", 0},
             {"near 4 GiB", 0xFFFFFFF0u}};
  // Each address takes the place of a different pointer in turn: the record, the output, the
  // input, a command's parameter and the descriptor inside a parameter. At end - 2 the first two
  // bytes are still the caller's, and 0xFFFFFFF0 + 24 wraps past 4 GiB to 8, which a plain
  // comparison of the sum would let through.
  for (const Where& w : bad) {
    SCOPED_TRACE(w.what);
    EXPECT_EQ(c.Call(kQuery, w.address, 24), kErrInvalidParameter);
    EXPECT_EQ(c.Query(1, 0, 0, 260, w.address), kErrInvalidParameter);
    EXPECT_EQ(c.Query(3, 4, w.address, 88, r0::Address(c.Alloc(88))), kErrInvalidParameter);
    EXPECT_EQ(c.Command(6, w.address, 8), kErrInvalidParameter);
    uint8_t* p = c.Alloc(16);
    r0::Put32(p, 12, w.address);
    EXPECT_EQ(c.Command(10, r0::Address(p), 16), kErrInvalidParameter);  // the descriptor
    // The id field is still zero, so the refusal came before anything was written back.
    EXPECT_EQ(r0::Get32(p, 0), 0u);
  }
  EXPECT_TRUE(std::all_of(foreign, foreign + 300, [](uint8_t b) { return b == 0; }));
  // Given back here, because the fixture compares the layer's counts at the end of the test.
  vmm::HeapFree(driverHeap, 0);

  // Descriptors: names that do not end in the caller's memory, bad kinds and masks.
  uint8_t* d = c.Alloc(28);
  uint8_t* p = c.Alloc(16);
  r0::Put32(p, 12, r0::Address(d));
  const uint8_t* name = c.Text(Before("a"));
  // The last 8 bytes of the process, four UTF-16 units. Without a zero among them, a search for
  // the end of the name would leave the caller's memory.
  auto* unterminated = reinterpret_cast<uint8_t*>(r0::Span(end - 8, 8));
  std::memset(unterminated, 'x', 8);  // runs into the end of the memory
  struct Descriptor {
    const char* what;
    uint32_t kind, mask, before, answer;
  } descriptors[] = {
      {"kind 2", 2, 0x10, r0::Address(name), kErrNotSupported},
      {"mask 0", 1, 0, r0::Address(name), kErrInvalidParameter},
      {"only bits above Z", 1, 0xFC000000, r0::Address(name), kErrInvalidParameter},
      {"unterminated name", 1, 0x10, end - 8, kErrInvalidParameter},
      {"name of another process", 1, 0x10, r0::Address(foreign), kErrInvalidParameter},
  };
  // The letters A to Z take bits 0 to 25, so 0xFC000000 sets just bits 26 to 31 and names no
  // drive. It is refused like an empty mask.
  for (const Descriptor& k : descriptors) {
    SCOPED_TRACE(k.what);
    r0::Put32(d, 4, k.kind);
    r0::Put32(d, 8, k.mask);
    r0::Put32(d, 16, k.before);
    r0::Put32(d, 20, r0::Address(c.Text(u".vkz")));
    EXPECT_EQ(c.Command(10, r0::Address(p), 16), k.answer);
  }
  EXPECT_EQ(c.Command(10, r0::Address(p), 15), kErrInvalidParameter);
  uint32_t id = 0;
  // Here the descriptor is in order and just the archive is absent, which gives a different answer
  // from a bad pointer.
  EXPECT_EQ(c.Mount(Before("missing"), &id), kErrNotReady);
  // None of the refused mounts may leave a disk behind.
  EXPECT_EQ(r0sim::Units().size(), 0u);
}

TEST_F(ControlDeviceTest, UserObjectsAcrossTwoThreadsOfAProcess) {
  Client c, other;
  ASSERT_EQ(c.Open(), kOk);
  ASSERT_EQ(other.Open(), kOk);
  std::vector<uint32_t> rec;

  // Shared buffers: the record reads right and its pages are locked.
  ASSERT_EQ(c.User(2, {0, 10000, 0}, &rec), kOk);
  // The first field returns the address of the shared record, the third the handle. The record
  // keeps its address through the resizes below, so it is read again from the same place.
  const uint32_t record = rec[0], buffer = rec[2];
  // The shared record holds the size and the address of the buffer. The pages are looked at only
  // for a size above 0, and a failed ASSERT in here leaves just the lambda.
  auto check = [&](uint32_t bytes) {
    const void* r = r0::Span(record, 8);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r0::Get32(r, 0), bytes);
    if (bytes) {
      EXPECT_TRUE(r0sim::IsLocked(r0::Span(r0::Get32(r, 4), bytes), bytes));
    }
  };
  check(10000);
  EXPECT_EQ(c.User(3, {0, 70000, buffer}), kOk);
  check(70000);
  EXPECT_EQ(c.User(3, {0, 100, buffer}), kOk);
  check(100);
  EXPECT_EQ(c.User(3, {0, 0x7FFFFFFF, buffer}), kErrNotEnoughMemory);
  // A resize that fails does not keep the old buffer: size and address both become 0, and a later
  // resize is refused even for 100 bytes.
  check(0);
  EXPECT_EQ(r0::Get32(r0::Span(record, 8), 4), 0u);
  EXPECT_EQ(c.User(3, {0, 100, buffer}), kErrInvalidParameter);
  // The handle itself is still valid after that. The owner is told the command is not supported,
  // another process that the handle is invalid.
  EXPECT_EQ(c.User(4, {0, 0, buffer}), kErrNotSupported);
  EXPECT_EQ(other.User(4, {0, 0, buffer}), kErrInvalidHandle);
  const uint64_t blocks = r0sim::LiveBlocks();
  EXPECT_EQ(c.User(2, {0, 0x7FFFFFFF, 0}), kErrNotEnoughMemory);
  // A creation that fails must not leave a half-made object behind.
  EXPECT_EQ(r0sim::LiveBlocks(), blocks);
  EXPECT_EQ(c.User(1, {buffer}), kOk);
  EXPECT_EQ(c.User(1, {buffer}), kErrInvalidHandle);

  // Handles the process does not own: never read.
  auto* internal = static_cast<uint8_t*>(r0sim::AllocateTestBlock(64));
  ASSERT_EQ(other.User(6, {0, 0}, &rec), kOk);
  const uint32_t foreignSemaphore = rec[1];
  // A semaphore of the other process, a block of the driver's heap, a made-up number, zero, and
  // the buffer closed just above. Each must be refused by waiting, signalling, closing and making
  // a mutex alike.
  for (uint32_t handle : {foreignSemaphore, r0::Address(internal), 0x12345678u, 0u, buffer}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(c.User(8, {handle}), kErrInvalidHandle);
    EXPECT_EQ(c.User(9, {handle}), kErrInvalidHandle);
    EXPECT_EQ(c.User(1, {handle}), kErrInvalidHandle);
    EXPECT_EQ(c.User(5, {handle, 0}), kErrInvalidHandle);
  }
  vmm::HeapFree(internal, 0);

  // A semaphore, an event and a mutex over the event: waited on one thread,
  // signalled from the other.
  ASSERT_EQ(c.User(6, {0, 0}, &rec), kOk);
  const uint32_t semaphore = rec[1];
  const uint32_t ring0Event = r0sim::CreateEvent();
  // Command 7 makes a handle for an event that exists already, and command 5 builds a mutex over
  // that handle, so both depend on the one ring-0 event.
  ASSERT_EQ(c.User(7, {ring0Event, 0}, &rec), kOk);
  const uint32_t event = rec[1];
  ASSERT_EQ(c.User(5, {event, 0}, &rec), kOk);
  const uint32_t mutex = rec[1];
  // Command 8 waits and command 9 signals. A wait uses up its signal: the mutex round blocks again
  // although its event was signalled in the round before.
  for (uint32_t handle : {semaphore, event, mutex}) {
    SCOPED_TRACE(handle);
    std::atomic<bool> done{false};
    // Starts at a value other than success, so the check after the join sees an answer the waiter
    // really stored.
    std::atomic<uint32_t> answer{1};
    std::thread waiter([&] {
      answer = c.User(8, {handle});
      done = true;
    });
    // Gives the waiter time to come back too early. A thread that starts late makes this check
    // weaker but cannot make it fail.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(done);
    EXPECT_EQ(c.User(9, {handle}), kOk);
    waiter.join();
    EXPECT_EQ(answer, kOk);
  }

  // Closing the event while a thread waits on it: later calls answer 6, the
  // waiter returns when the event is set, and the event closes with it.
  const uint64_t events = r0sim::LiveEvents();
  std::atomic<uint32_t> answer{1};
  std::thread waiter([&] { answer = c.User(8, {event}); });
  // The close must find the waiter inside its wait, however late a loaded
  // machine starts the thread.
  for (int tries = 0; r0sim::EventWaiters(ring0Event) == 0 && tries < 2000; ++tries)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(r0sim::EventWaiters(ring0Event), 1u);
  // The close takes the handle away at once, while the event below it lives on for the waiter, as
  // the unchanged count of events shows.
  EXPECT_EQ(c.User(1, {event}), kOk);
  EXPECT_EQ(c.User(9, {event}), kErrInvalidHandle);
  EXPECT_EQ(c.User(8, {mutex}), kErrInvalidHandle);  // its inner object is gone
  EXPECT_EQ(r0sim::LiveEvents(), events);
  // The handle is closed, so the event has to be set from the ring-0 side to let the waiter go.
  vwin32::SetWin32Event(ring0Event);
  waiter.join();
  EXPECT_EQ(answer, kOk);
  // With the last waiter out the event is closed too, so the test does not close ring0Event
  // itself.
  EXPECT_EQ(r0sim::LiveEvents(), events - 1);
  // The mutex can no longer be waited on, but its own handle still has to close properly.
  EXPECT_EQ(c.User(1, {mutex}), kOk);
}

TEST_F(ControlDeviceTest, HostProgramDumpsAMountedDiskThatTheRealToolsRead) {
  const drvtest::MadeArchive made = Make("host", Fat16Spec());
  const std::string out = dir_.file("dump.img");
  // The test run must provide STV_BINARY_DIR, since a std::string cannot be built from a null
  // pointer.
  const std::string program = std::string(std::getenv("STV_BINARY_DIR")) + "/driver/host/svxdrv";
  // The program gets the archive name in two parts, as in a mount, then item 0 and the output
  // file.
  const stvtest::RunResult r = stvtest::run({program, "dump", dir_.path() + "/host", ".vkz", "0", out});
  ASSERT_EQ(r.exit_code, 0) << r.output();
  const stvtest::RunResult valid = stvtest::run({"sfdisk", "-V", out});
  EXPECT_EQ(valid.exit_code, 0) << valid.output();
  const stvtest::DiskImage table = stvtest::read_table(out);
  ASSERT_EQ(table.partitions.size(), 1u);
  EXPECT_EQ(table.partitions[0].start, 63u);
  // The dumped disk has its own table with the partition at sector 63, byte 32256, wherever it lay
  // on the original disk. Its size is still that of the original.
  const stvtest::Volume served{out, 63 * 512, made.disk.partition(1).size * 512};
  EXPECT_TRUE(stvtest::check_fs(served, stvtest::FsKind::Fat16).clean);
  EXPECT_EQ(stvtest::read_file(served, stvtest::FsKind::Fat16, "A.TXT"), std::string(5000, 'a'));

  const stvtest::RunResult missing = stvtest::run({program, "dump", dir_.path() + "/none", ".vkz", "0", out});
  // 21 is the Windows code for a device that is not ready.
  EXPECT_EQ(missing.exit_code, 21) << missing.output();
  EXPECT_NE(stvtest::run({program, "dump"}).exit_code, 0);
}

TEST_F(ControlDeviceTest, LoadingClearsTheIconsOfVolumesLeftMountedBeforeAnyClientOpens) {
  const std::string icons = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\";
  const char* settings = "Software\\Korvane\\Stavemark\\DrvSettings";
  // A failed ASSERT returns without a value, so this lambda must not return one. Creating the key
  // also creates the missing keys above it.
  auto make = [](const std::string& path) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
    RegCloseKey(key);
  };
  // Opens without creating, so that asking for a key does not bring it into being.
  auto exists = [](const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
  };
  for (const char* letter : {"F", "G", "H"}) make(icons + letter + "\\DefaultIcon");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, settings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), 0);
  // Two letters, two bytes, no terminating zero. H is left out on purpose of the comparison: its
  // icon key must survive the loading.
  ASSERT_EQ(RegSetValueExA(key, "MountedVolumes", 0, REG_BINARY, reinterpret_cast<const BYTE*>("FG"), 2), 0);
  RegCloseKey(key);

  // The fixture loaded the driver before these keys existed, so it is unloaded and loaded again.
  // From here on bus_ belongs to the first load and must not be used.
  StaticDestruct();
  r0sim::WaitIosIdle();
  ASSERT_EQ(ControlProcedure(vmm::Sys_Dynamic_Device_Init, 0, 0, 0, 0, 0), 0u);
  EXPECT_FALSE(exists(icons + "F\\DefaultIcon"));
  EXPECT_FALSE(exists(icons + "G\\DefaultIcon"));
  EXPECT_TRUE(exists(icons + "H\\DefaultIcon"));
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, settings, 0, KEY_READ, &key), 0);
  DWORD size = 0;
  // The list itself must be gone after the cleaning, so that the next loading does not clear the
  // same letters again.
  EXPECT_NE(RegQueryValueExA(key, "MountedVolumes", nullptr, nullptr, nullptr, &size), 0);
  RegCloseKey(key);
  Client c;
  EXPECT_EQ(c.Open(), kOk);
}

}  // namespace
