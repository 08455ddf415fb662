// engine_codes_test.cpp --- every command and query code the disk widgets use, against the engine
//
// The widgets read the engine only through these codes. Each row names the
// state it needs (a disk, a volume, an open edit) and what the answer must be
// over the mixed disk; a code the engine does not know answers status 6.
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "tests/session/session_fixture.h"
#include "tests/ui/widget_disks.h"

namespace {

using namespace sessiontest;

enum class Needs { Session, Disk, Volume, Edit };

struct QueryCase {
  uint8_t code;
  Needs needs;
  std::function<bool(uintptr_t)> answer;  // null: any answer, as long as the engine knows the code
  const char* meaning;
};

class EngineCodes : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = widgettest::makeMixedDisk(dir_.file("mixed.img"));
    session_ = std::make_unique<Session>(std::vector<std::string>{disk_.path});
  }
  void TearDown() override { session_.reset(); }

  // Disk 1 current; with a volume, partition 1 (the FAT32 one) current; with
  // an edit, a shrink of partition 2 (no file system) to 4096 sectors open.
  void enter(Needs needs) {
    engineCommand(6, 0);
    engineCommand(31, 1);
    if (needs == Needs::Session || needs == Needs::Disk) return;
    engineCommand(29, needs == Needs::Edit ? 2 : 1);
    if (needs == Needs::Edit) {
      engineCommand(7, 0);
      engineCommand(70, 4096);
      ASSERT_EQ(status(), 0) << "a resize edit opens on the volume: " << reinterpret_cast<const char*>(engineQuery(204));
    }
  }

  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
  std::unique_ptr<Session> session_;
};

TEST_F(EngineCodes, EveryQueryTheWidgetsAskIsAnswered) {
  const QueryCase cases[] = {
      {2, Needs::Volume, [](uintptr_t a) { return a != 0; }, "active"},
      {5, Needs::Session, [](uintptr_t a) { return a == 0; }, "not an archive"},
      {17, Needs::Volume, nullptr, "a flag of the object"},
      {20, Needs::Volume, [](uintptr_t a) { return a == 0; }, "not in use"},
      {47, Needs::Volume, [](uintptr_t a) { return a == 0; }, "not in use"},
      {27, Needs::Session, nullptr, "setting 95's value"},
      {29, Needs::Volume, [](uintptr_t a) { return a == 1; }, "partition number"},
      {30, Needs::Volume, [](uintptr_t a) { return a != 0; }, "current disk"},
      {31, Needs::Disk, [](uintptr_t a) { return a == 1; }, "disk index"},
      {32, Needs::Disk, nullptr, "disk value"},
      {34, Needs::Volume, [](uintptr_t a) { return a == 0; }, "not hidden"},
      {35, Needs::Volume, [](uintptr_t a) { return a != 0; }, "the object"},
      {36, Needs::Volume, [](uintptr_t a) { return a != 0; }, "object number"},
      {37, Needs::Volume, [](uintptr_t a) { return a != 0 && std::memcmp(reinterpret_cast<const void*>(a), "SYSTEM", 6) == 0; },
       "label bytes"},
      {39, Needs::Volume, [](uintptr_t a) { return (a & 0xFFFF) == 'C'; }, "drive letter"},
      {46, Needs::Volume, [](uintptr_t a) { return a == 0x0B; }, "type byte"},
      {54, Needs::Volume, [](uintptr_t a) { return a == engineQuery(30); }, "disk of the partition"},
      {56, Needs::Volume, [](uintptr_t a) { return a == 2048; }, "first sector"},
      {58, Needs::Volume, [](uintptr_t a) { return a == 1; }, "sectors per cluster"},
      {113, Needs::Volume, [](uintptr_t a) { return a > 0; }, "free clusters"},
      {165, Needs::Volume, [](uintptr_t a) { return a > 0 && a <= 71680; }, "file-system sectors"},
      {62, Needs::Volume, [](uintptr_t a) { return a == 6; }, "FAT32 kind"},
      {68, Needs::Volume, [](uintptr_t a) { return a != 0; }, "primary"},
      {70, Needs::Volume, [](uintptr_t a) { return a == 71680; }, "size"},
      {97, Needs::Session, nullptr, "listed disk"},
      {121, Needs::Edit, [](uintptr_t a) { return a == 0; }, "kind the edit starts with"},
      {136, Needs::Disk, nullptr, "disk marked"},
      {143, Needs::Disk, [](uintptr_t a) { return a != 0; }, "present"},
      {149, Needs::Disk, [](uintptr_t a) { return a == (96u << 20) / 512 - 1; }, "last sector"},
      {152, Needs::Disk, [](uintptr_t a) { return a == 0; }, "no layout marker"},
      {153, Needs::Session, [](uintptr_t a) { return a == 1; }, "disks"},
      {158, Needs::Volume, [](uintptr_t a) { return a > 0 && a < 71680; }, "free sectors"},
      {159, Needs::Edit, [](uintptr_t a) { return a <= 73728; }, "free region start"},
      {161, Needs::Edit, [](uintptr_t a) { return a >= 8192; }, "free region length"},
      {162, Needs::Volume, [](uintptr_t a) { return a == 0; }, "no file-system error"},
      {166, Needs::Edit, [](uintptr_t a) { return a == 73728; }, "new start"},
      {167, Needs::Edit, [](uintptr_t a) { return a == 4096; }, "new size"},
      {173, Needs::Edit, nullptr, "edit state valid"},
      {177, Needs::Volume, [](uintptr_t a) { return a == 0; }, "not unallocated"},
      {178, Needs::Volume, [](uintptr_t a) { return a != 0; }, "space known"},
      {180, Needs::Volume, [](uintptr_t a) { return a == 0; }, "not the boot record"},
      {181, Needs::Volume, [](uintptr_t a) { return a != 0; }, "a volume"},
      {183, Needs::Volume, [](uintptr_t a) { return a == 0; }, "not a table"},
      {190, Needs::Disk, nullptr, "last cylinder"},
      {192, Needs::Disk, [](uintptr_t a) { return a > 0 && a < 256; }, "highest head"},
      {193, Needs::Disk, [](uintptr_t a) { return a > 0 && a < 64; }, "sectors per track"},
      {194, Needs::Edit, [](uintptr_t a) { return a >= 4096; }, "largest size"},
      {195, Needs::Edit, [](uintptr_t a) { return a > 0 && a <= 4096; }, "smallest size"},
      {207, Needs::Disk, [](uintptr_t a) { return a == 512; }, "bytes per sector"},
  };
  for (const QueryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "query " << int(c.code) << " (" << c.meaning << ")");
    enter(c.needs);
    const uintptr_t answer = engineQuery(c.code);
    EXPECT_EQ(status(), 0);
    if (c.answer) {
      EXPECT_TRUE(c.answer(answer)) << "answer " << answer;
    }
    engineCommand(11, 0);  // close an edit before the next row
  }
}

TEST_F(EngineCodes, EveryCommandTheWidgetsSendTakesEffect) {
  enter(Needs::Volume);
  const uintptr_t first = engineQuery(35);
  const uintptr_t firstNumber = engineQuery(36);
  // Disk numbers go on counting from one session to the next.
  const uintptr_t disk = engineQuery(30);

  // Walks over the current disk (12) and over the listed disk (22) reach the volume.
  engineCommand(35, 0);
  int walked = 0;
  for (engineCommand(12, 0); engineQuery(35) != 0; engineCommand(12, 0)) ++walked;
  EXPECT_EQ(status(), 0);
  EXPECT_GE(walked, 6);
  engineCommand(97, disk);
  engineCommand(35, 0);
  bool listed = false;
  for (engineCommand(22, 0); engineQuery(35) != 0; engineCommand(22, 0)) listed |= engineQuery(35) == first;
  EXPECT_TRUE(listed);
  EXPECT_EQ(engineQuery(97), disk);

  // Selection by number, by object and by object number.
  engineCommand(29, 5);
  EXPECT_EQ(engineQuery(56), 83968u);
  engineCommand(35, first);
  EXPECT_EQ(engineQuery(56), 2048u);
  engineCommand(29, 0);
  engineCommand(36, firstNumber);
  EXPECT_EQ(engineQuery(35), first);

  // The option stack brings back object, disk, filter and listed disk. Selecting
  // a disk drops the current object, so the object is saved first and put back last.
  engineCommand(95, 0);
  engineCommand(44, 103);
  for (uint8_t code : {35, 30, 95, 97}) engineCommand(44, code);
  engineCommand(30, 0);
  engineCommand(35, 0);
  engineCommand(97, 0);
  engineCommand(43, 103);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(engineQuery(30), disk);
  EXPECT_EQ(engineQuery(35), first);
  EXPECT_EQ(engineQuery(97), disk);
  EXPECT_EQ(engineQuery(211), 0u) << "the group is gone from the stack";

  // The next disk after the last is none.
  engineCommand(30, disk);
  engineCommand(87, 0);
  EXPECT_EQ(engineQuery(30), 0u);

  // An edit takes a new start and a new size.
  enter(Needs::Edit);
  engineCommand(56, 73728 + 2048);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(engineQuery(166), 73728u + 2048);
  engineCommand(11, 0);

  // Presenting an archive needs a reader: none is a missing computer, not an unknown code.
  engineCommand(41, 0);
  EXPECT_EQ(status(), 19);
}

}  // namespace
