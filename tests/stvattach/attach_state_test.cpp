// attach_state_test.cpp --- the stand-in's bus and device records, byte by byte, over its state file
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/stvattach/stvattach.h"
#include "platform/stvattach/stvattach_control.h"
#include "tests/support/temp_dir.h"

namespace {

uint32_t get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

class AttachState : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1); }
  void TearDown() override { stvattach::reset_failures(); }
  stvtest::TempDir dir_;
};

TEST_F(AttachState, BusAndDeviceRecordsAtTheirOffsets) {
  stvattach::set_attached({{.id = 7, .letters = 0x8, .bytes = 0x123456789ull, .kind = 0x104, .label = {'A', 0xFF}},
                           {.id = 9}});
  struct stat st {};
  ASSERT_EQ(::stat((dir_.path() + "/stavemark").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::vector<uint8_t> bus(16, 0xEE);
  bus[0] = 16, bus[1] = bus[2] = bus[3] = 0;
  EXPECT_EQ(vbGetBusInfo(bus.data()), VB_OK);
  EXPECT_EQ(get32(&bus[4]), 2u);
  EXPECT_EQ(get32(&bus[8]), 7u);
  EXPECT_EQ(get32(&bus[12]), 9u);

  std::vector<uint8_t> small(12, 0);
  small[0] = 12;
  EXPECT_EQ(vbGetBusInfo(small.data()), VB_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(get32(&small[4]), 2u) << "the count says how many ids there are";
  std::vector<uint8_t> tiny(4, 0);
  tiny[0] = 4;
  EXPECT_EQ(vbGetBusInfo(tiny.data()), VB_ERROR_INVALID_PARAMETER);

  std::vector<uint8_t> record(88, 0xEE);
  record[0] = 88, record[1] = record[2] = record[3] = 0;
  EXPECT_EQ(vbGetDeviceInfo(7, record.data()), VB_OK);
  EXPECT_EQ(get32(&record[0]), 88u);
  EXPECT_EQ(get32(&record[4]), 8u);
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
  stvattach::fail_device(7, 31);
  std::vector<uint8_t> untouched(88, 0);
  untouched[0] = 88;
  EXPECT_EQ(vbGetDeviceInfo(7, untouched.data()), 31u);
  EXPECT_EQ(untouched[4], 0) << "a failed query writes nothing";
}

TEST_F(AttachState, NoStateFileMeansNoDisks) {
  std::vector<uint8_t> bus(12, 0);
  bus[0] = 12;
  EXPECT_EQ(vbGetBusInfo(bus.data()), VB_OK);
  EXPECT_EQ(get32(&bus[4]), 0u);
  EXPECT_TRUE(stvattach::attached().empty());
}

}  // namespace
