// bus_fixture.h --- the driver loaded over the simulated IOS, with archives to mount
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive_maker.h"
#include "driver/bus/virtual_bus.h"
#include "driver/control_procedure.h"
#include "driver/virtual_bus_driver.h"
#include "driver_fixture.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"
#include "tests/support/temp_dir.h"

namespace drvtest {

// Loads the driver (message 27; IOS creates the bus) and unloads it when the
// test ends, checking that the ring-0 layer holds no more than before.
class BusTest : public ::testing::Test {
 protected:
  // The order counts: the environment and the simulated layer are prepared first, then the counts
  // are taken, and only then does the driver load.
  void SetUp() override {
    setenv("STAVEMARK_HOME", home_.path().c_str(), 1);
    // D: leads to dir_, where Make() puts its archives, so Mount() can name them as "D:\" and the
    // prefix.
    setenv("STAVEMARK_DRIVES", ("D=" + dir_.path() + ",fixed").c_str(), 1);
    r0sim::ClearHeapLimit();
    r0sim::Attach(&svx::svxdrvDDB);
    r0sim::SetInitState(0x60000000);
    r0sim::SetRegisterResult(ios::kRegisterLoaded);
    // Taken before the driver loads, so that TearDown can hold the driver to giving back all it
    // took.
    before_ = LayerCounts::Now();
    r0sim::ClearAepLog();
    ASSERT_EQ(svx::ControlProcedure(vmm::Sys_Dynamic_Device_Init, 0, 0, 0, 0, 0), 0u);
    // The cast gives null if the current driver object is of another class, which the next check
    // catches.
    auto* driver = dynamic_cast<svx::VirtualBusDriver*>(svx::DriverObject::Current());
    ASSERT_NE(driver, nullptr);
    bus_ = driver->virtualBus();
    ASSERT_NE(bus_, nullptr);
  }
  void TearDown() override {
    // Pending IOS events may still use the driver, so they are let through before it is unloaded.
    r0sim::WaitIosIdle();
    // A held volume file blocks a dismount, and a test that stopped early may have left some.
    for (char c : held_) r0sim::ReleaseVolumeFile(c);
    svx::StaticDestruct();  // IOS asked the driver to stay: unload it directly
    r0sim::Attach(nullptr);
    unsetenv("STAVEMARK_DRIVES");
    EXPECT_EQ(svx::DriverObject::Current(), nullptr);
    EXPECT_EQ(LayerCounts::Now(), before_);
    EXPECT_EQ(r0sim::NestingFaults(), 0u);
  }

  MadeArchive Make(const std::string& prefix, const ArchiveSpec& spec) {
    return MakeArchive(dir_.path(), prefix, spec);
  }

  // Mounts item `item` of the archive `prefix`; the answer, and the id in `id`.
  uint32_t Mount(const std::string& prefix, uint32_t mask = 0x10, uint32_t* id = nullptr, uint32_t item = 0,
                 uint32_t kind = 1) {
    // The archive name is passed in two parts, around the place of the volume number: "D:\a" and
    // ".vkz". The string must outlive the call because the descriptor holds just a pointer to it.
    const std::u16string before = u"D:\\" + std::u16string(prefix.begin(), prefix.end());
    svx::MountDescriptor d;
    d.kind = kind;
    // Bit 0 is A, so the default 0x10 asks for E.
    d.driveMask = mask;
    d.before = before.c_str();
    d.after = u".vkz";
    d.item = item;
    // A marker value, so that a test can tell an id the driver wrote from one it left alone.
    uint32_t got = 0xEEEEEEEE;
    const uint32_t r = bus_->Mount(d, &got);
    if (id) *id = got;
    return r;
  }

  void Hold(char letter) {
    r0sim::HoldVolumeFile(letter);
    held_.push_back(letter);
  }
  void Release(char letter) {
    r0sim::ReleaseVolumeFile(letter);
    // Forgotten here so that TearDown does not release it a second time.
    std::erase(held_, letter);
  }

  stvtest::TempDir home_, dir_;
  svx::VirtualBus* bus_ = nullptr;
  LayerCounts before_{};
  std::vector<char> held_;
};

// SCSI commands.
inline std::vector<uint8_t> Cdb10(uint8_t opcode, uint32_t lba, uint16_t count) {
  // SCSI fields are big-endian: block 0x12345678 fills bytes 2 to 5 as 12 34 56 78, and the count
  // goes into bytes 7 and 8.
  return {opcode, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0,
          static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count), 0};
}

inline r0sim::IoSpec Read10(uint32_t dcb, uint32_t lba, uint16_t count, uint32_t iorFlags = 0) {
  r0sim::IoSpec s;
  s.dcb = dcb;
  s.cdb = Cdb10(0x28, lba, count);
  // Blocks are 512 bytes, so a count of 8 asks for 4096.
  s.dataBytes = count * 512u;
  s.iorFlags = iorFlags;
  return s;
}

inline r0sim::IoSpec Scsi(uint32_t dcb, std::vector<uint8_t> cdb, uint32_t dataBytes = 0) {
  r0sim::IoSpec s;
  s.dcb = dcb;
  s.cdb = std::move(cdb);
  s.dataBytes = dataBytes;
  return s;
}

inline uint32_t BigEndian32(const uint8_t* p) {
  // Each byte is widened before the shift; as an int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

}  // namespace drvtest
