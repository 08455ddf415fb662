// attach_state_test.cpp --- the stand-in's bus and device records, byte by byte, over its state file
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/stvattach/stvattach.h"
#include "platform/stvattach/stvattach_control.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds the value lowest byte first, so bytes 04 01 00 00 give 0x104 at whatever alignment. The
// top byte is widened before its shift, since a byte of 0x80 or more shifted by 24 does not fit a
// signed int.
uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// Each test points the runtime folder at a temporary folder of its own, so entries written by one
// test are not read by the next. Failures set with fail_device are reset after each test.
class AttachState : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }
  void TearDown() override { stvattach::reset_failures(); }
  stvtest::TempDir dir_;
};

TEST_F(AttachState, BusAndDeviceRecordsAtTheirOffsets) {
  // The values show misplaced or cut fields: letters 0x8 is bit 3, so D:, the size needs more than
  // 32 bits, the kind more than one byte, and the label holds a byte outside ASCII.
  stvattach::set_attached({{.id = 7, .letters = 0x8, .bytes = 0x123456789ull, .kind = 0x104, .label = {'A', 0xFF}},
                           {.id = 9}});
  struct stat st {};
  ASSERT_EQ(::stat((dir_.path() + "/stavemark").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Room for the size, the count and two ids of four bytes each. The 0xEE fill makes a field that
  // was never written stand out.
  std::vector<uint8_t> bus(16, 0xEE);
  bus[0] = 16, bus[1] = bus[2] = bus[3] = 0;
  EXPECT_EQ(vbGetBusInfo(bus.data()), VB_OK);
  EXPECT_EQ(get32(&bus[4]), 2u);
  EXPECT_EQ(get32(&bus[8]), 7u);
  EXPECT_EQ(get32(&bus[12]), 9u);

  // Twelve bytes hold one id of the two.
  std::vector<uint8_t> small(12, 0);
  small[0] = 12;
  EXPECT_EQ(vbGetBusInfo(small.data()), VB_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(get32(&small[4]), 2u) << "the count says how many ids there are";
  // Four bytes end before the count, so this is a bad parameter rather than a short buffer.
  std::vector<uint8_t> tiny(4, 0);
  tiny[0] = 4;
  EXPECT_EQ(vbGetBusInfo(tiny.data()), VB_ERROR_INVALID_PARAMETER);

  std::vector<uint8_t> record(88, 0xEE);
  // The caller states the size in all four bytes; with the fill left in the upper three it would
  // not read as 88.
  record[0] = 88, record[1] = record[2] = record[3] = 0;
  EXPECT_EQ(vbGetDeviceInfo(7, record.data()), VB_OK);
  EXPECT_EQ(get32(&record[0]), 88u);
  EXPECT_EQ(get32(&record[4]), 8u);
  // 0x123456789 is split into its low half here and its high half, 1, in the next field.
  EXPECT_EQ(get32(&record[8]), 0x23456789u);
  EXPECT_EQ(get32(&record[12]), 1u);
  EXPECT_EQ(get32(&record[16]), 0x104u);
  EXPECT_EQ(record[20], 'A');
  EXPECT_EQ(record[21], 0xFF);
  EXPECT_EQ(record[22], 0);
  EXPECT_EQ(record[84], 0xEE) << "the unused field is left alone";

  EXPECT_EQ(vbGetDeviceInfo(8, record.data()), VB_ERROR_NOT_FOUND);
  record[0] = 80;
  EXPECT_EQ(vbGetDeviceInfo(7, record.data()), VB_ERROR_INVALID_PARAMETER) << "a record of another size";
  record[0] = 88;
  // The failing query gets a fresh zeroed record, because the earlier one already holds letters 8
  // at offset 4 and would hide a write.
  stvattach::fail_device(7, 31);
  std::vector<uint8_t> untouched(88, 0);
  untouched[0] = 88;
  EXPECT_EQ(vbGetDeviceInfo(7, untouched.data()), 31u);
  EXPECT_EQ(untouched[4], 0) << "a failed query writes nothing";
}

// An entry reads back as it was written, the longest one too. One written
// before processes were known by their start times reads with no helper or
// server known: nothing that merely has its pid is ever taken for them. One
// written before namespaces were kept reads with none known.
TEST_F(AttachState, EntriesReadBackAsWrittenAndOlderOnesKnowNoProcess) {
  const std::string device = "4294967295:4294967295";
  const stvattach::AttachedDisk longest{.id = 4, .letters = UINT32_MAX, .bytes = UINT64_MAX, .kind = UINT32_MAX,
                                        .label = std::vector<uint8_t>(64, 0xAB), .helper = INT32_MAX,
                                        .helperStart = UINT64_MAX, .server = INT32_MAX, .serverStart = UINT64_MAX,
                                        .fileMount = device, .driveMount = device, .pidNamespace = UINT64_MAX,
                                        .mountNamespace = UINT64_MAX};
  stvattach::set_attached({longest});
  std::vector<stvattach::AttachedDisk> disks = stvattach::attached();
  ASSERT_EQ(disks.size(), 1u);
  // This refers into disks, which the loop below assigns anew, so it must not be used from there
  // on.
  const stvattach::AttachedDisk& d = disks[0];
  EXPECT_EQ(d.id, 4u);
  EXPECT_EQ(d.letters, UINT32_MAX);
  EXPECT_EQ(d.bytes, UINT64_MAX);
  EXPECT_EQ(d.kind, UINT32_MAX);
  EXPECT_EQ(d.label, longest.label);
  EXPECT_EQ(d.helper, INT32_MAX);
  EXPECT_EQ(d.helperStart, UINT64_MAX);
  EXPECT_EQ(d.server, INT32_MAX);
  EXPECT_EQ(d.serverStart, UINT64_MAX);
  EXPECT_EQ(d.fileMount, device);
  EXPECT_EQ(d.driveMount, device);
  EXPECT_EQ(d.pidNamespace, UINT64_MAX);
  EXPECT_EQ(d.mountNamespace, UINT64_MAX);

  // Lines of five, seven and ten fields; the last spells out zeros for the start times and the
  // server.
  for (const char* older : {"12 32 512 5 -\n", "12 32 512 5 41 0:40 0:41\n", "12 32 512 5 41 0:40 0:41 0 0 0\n"}) {
    stvattach::set_attached({});
    std::ofstream(stvattach::entry_path(5)) << older;
    // The stream creates the file with a mode that depends on the umask, so the owner-only mode is
    // set explicitly.
    ASSERT_EQ(::chmod(stvattach::entry_path(5).c_str(), 0600), 0);
    disks = stvattach::attached();
    ASSERT_EQ(disks.size(), 1u) << older;
    EXPECT_EQ(disks[0].helper, 12) << older;
    EXPECT_EQ(disks[0].helperStart, 0u) << older;
    EXPECT_EQ(disks[0].server, 0) << older;
    EXPECT_EQ(disks[0].serverStart, 0u) << older;
    EXPECT_EQ(disks[0].pidNamespace, 0u) << older;
    EXPECT_EQ(disks[0].mountNamespace, 0u) << older;
  }
}

TEST_F(AttachState, NoStateFileMeansNoDisks) {
  std::vector<uint8_t> bus(12, 0);
  bus[0] = 12;
  EXPECT_EQ(vbGetBusInfo(bus.data()), VB_OK);
  EXPECT_EQ(get32(&bus[4]), 0u);
  EXPECT_TRUE(stvattach::attached().empty());
}

}  // namespace
