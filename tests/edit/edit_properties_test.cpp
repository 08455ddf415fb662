// Property commands on the partition being edited (slot, active, slot kind,
// type, label) for create, copy and modify edits, and replacing another
// partition (command 55) and withdrawing it, with and without the journal.
#include <gtest/gtest.h>

#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "tests/edit/edit_fixture.h"
#include "tests/session/session_fixture.h"

namespace {

using namespace edittest;
using sessiontest::selectPartition;
using stvtest::FsKind;
using stvtest::FsSpec;

using sessiontest::status;
const char* LastError() { return reinterpret_cast<const char*>(engineQuery(204)); }

const stvtest::Tree kFiles = {stvtest::File("KEEP.TXT", pattern(40, 3))};

// One FAT12 volume typed 0x83, a type the disk's type repair leaves alone, so
// that the automatic type (0x01) shows; labelled OLD, free space behind it.
stvtest::DiskImage makeSourceDisk(const std::string& path) {
  return makeDisk(path, 8 << 20, {
      {.start = 512, .size = 2048, .type = 0x83,
       .fs = FsSpec{.kind = FsKind::Fat12, .label = "OLD", .files = kFiles}},
  });
}

// The label as fatlabel reads it (root directory entry), trailing blanks cut.
std::string fatLabel(const stvtest::Volume& v) {
  stvtest::VolumeFile copy(v);
  std::string s = stvtest::run_checked({"fatlabel", copy.path()}).out;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

struct EditKind {
  const char* what;
  uint8_t begin;   // 7 modify, 8 copy, 9 create
  uint32_t start;  // where the edited partition lies
};
const EditKind kEditKinds[] = {{"modify", 7, 512}, {"copy", 8, 4096}, {"create", 9, 4096}};

// Opens the edit and makes its partition the current one.
void openEdit(const EditKind& k) {
  if (k.begin == 9) {
    engineCommand(6, 0);
    engineCommand(31, 1);
  } else {
    ASSERT_EQ(selectPartition(1), 0) << k.what;
  }
  engineCommand(k.begin, 0);
  if (k.begin != 7) {
    engineCommand(56, 4096);
    engineCommand(70, 2048);
    ASSERT_EQ(status(), 0) << k.what << ": " << LastError();
    ASSERT_EQ(selectPartition(2), 0) << k.what;
  }
  ASSERT_EQ(engineQuery(172), 1u) << k.what << ": the edited partition is current";
}

// Each property goes into the open edit: the model shows it at once, and
// apply writes it with the new or moved file system.
TEST(EditProperties, ReachTheModelAndTheDisk) {
  const auto label = sessiontest::labelBlock("NEWLABEL", 11);
  const uintptr_t labelArg = reinterpret_cast<uintptr_t>(label.data());
  struct Case {
    const char* what;
    std::vector<std::pair<uint8_t, uintptr_t>> commands;
    int number;      // the partition's number in sfdisk afterwards
    uint8_t type;    // as written
    bool active;     // set by the case (else the table's writer may pick one)
    uint8_t slotKind;
    const char* label;  // null: the edit sets none
  };
  const Case cases[] = {
      // Hidden FAT shows as its type | 0x10.
      {"slot, active, hidden, label",
       {{46, 0}, {50, 2}, {2, 1}, {34, 1}, {37, labelArg}}, 3, 0x11, true, 1, "NEWLABEL"},
      {"given type", {{46, 0x07}}, 0, 0x07, false, 0, nullptr},
      {"automatic type", {{46, 0x07}, {46, 0}}, 0, 0x01, false, 0, nullptr},
  };
  for (const Case& c : cases) {
    for (const EditKind& k : kEditKinds) {
      const std::string what = std::string(c.what) + " / " + k.what;
      const int number = c.number ? c.number : (k.begin == 7 ? 1 : 2);
      stvtest::TempDir dir;
      const stvtest::DiskImage disk = makeSourceDisk(dir.file("d.img"));
      {
        sessiontest::Session session({disk.path});
        engineCommand(40, 0);
        openEdit(k);
        if (HasFatalFailure()) return;
        for (auto [code, arg] : c.commands) {
          engineCommand(code, arg);
          ASSERT_EQ(status(), 0) << what << ": command " << int{code} << ": " << LastError();
        }
        EXPECT_EQ(engineQuery(118), k.begin) << what << ": the edit stays open";
        EXPECT_EQ(engineQuery(172), 1u) << what;
        EXPECT_EQ(engineQuery(50), uintptr_t(number - 1)) << what << ": slot in the model";
        if (c.active) {
          EXPECT_EQ(engineQuery(2), 1u) << what;
        }
        EXPECT_EQ(engineQuery(34), c.slotKind) << what;
        EXPECT_EQ(engineQuery(46), uintptr_t{c.type & 0xEFu}) << what;
        if (c.label) {
          EXPECT_EQ(std::string(reinterpret_cast<const char*>(engineQuery(37)), 8), c.label) << what;
        }
        engineCommand(11, 0);
        ASSERT_EQ(status(), 0) << what;
        volcore::engineRunQueued();
        ASSERT_EQ(status(), 0) << what << ": " << LastError();
      }
      const stvtest::DiskImage after = stvtest::read_table(disk.path);
      const std::string dump = stvtest::sfdisk_dump(disk.path);
      ASSERT_EQ(after.partitions.size(), k.begin == 7 ? 1u : 2u) << what << "\n" << dump;
      const stvtest::Partition& p = after.partition(number);
      EXPECT_EQ(p.start, k.start) << what << "\n" << dump;
      EXPECT_EQ(p.size, 2048u) << what;
      EXPECT_EQ(p.type, c.type) << what << "\n" << dump;
      if (c.active) {
        EXPECT_TRUE(p.bootable) << what;
        if (k.begin == 8) {
          EXPECT_FALSE(after.partition(1).bootable) << what << ": the only active one";
        }
      }
      const stvtest::CheckResult check = stvtest::check_fs(after.volume(number), FsKind::Fat12);
      EXPECT_TRUE(check.clean) << what << ": " << check.output;
      const std::string bootLabel = readSectors(disk.path, p.start, 1).substr(43, 11);
      if (c.label) {
        EXPECT_EQ(fatLabel(after.volume(number)), c.label) << what;
        EXPECT_EQ(bootLabel, "NEWLABEL   ") << what;
      } else if (k.begin != 9) {
        EXPECT_EQ(fatLabel(after.volume(number)), "OLD") << what << ": the label stays";
      }
      if (k.begin != 9) {
        EXPECT_EQ(stvtest::read_file(after.volume(number), FsKind::Fat12, "KEEP.TXT"), kFiles[0].data) << what;
      }
      if (k.begin == 8) {
        EXPECT_EQ(after.partition(1).type, 0x83) << what << ": the source keeps its entry";
        EXPECT_EQ(fatLabel(after.volume(1)), "OLD") << what << ": and its label";
      }
    }
  }
}

}  // namespace

namespace {

// The identity of partition `number` of the first disk; 0 when there is none.
uintptr_t idOf(int number) {
  selectPartition(number);
  return engineQuery(36);
}

// In a session that does not journal, command 55 hides the replaced
// partition while the edit is open; withdrawing (55 0) or ending the edit
// shows it again, and nothing is deleted or written.
TEST(EditReplaceSuppressed, ReplacedPartitionIsHiddenNotDeleted) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {
      {.start = 512, .size = 2048, .type = 0x01, .fs = FsSpec{.kind = FsKind::Fat12, .files = kFiles}},
      {.start = 4096, .size = 4096, .type = 0x83},
  });
  const std::string before = stvtest::sfdisk_dump(disk.path);
  struct Case {
    const char* what;
    uint8_t begin;  // 7 modify, 8 copy, 9 create
    bool withdraw;  // 55 0 before the edit ends, else 11 ends it
  };
  const Case cases[] = {
      {"modify, withdrawn", 7, true}, {"copy, withdrawn", 8, true}, {"create, withdrawn", 9, true},
      {"modify, committed", 7, false}, {"copy, committed", 8, false},
  };
  sessiontest::Session session({disk.path}, 0);
  ASSERT_EQ(engineQuery(105), 1u) << "journaling is suppressed";
  const uintptr_t replaced = idOf(2);
  ASSERT_NE(replaced, 0u);
  for (const Case& c : cases) {
    if (c.begin == 9) {
      engineCommand(6, 0);
      engineCommand(31, 1);
    } else {
      ASSERT_EQ(selectPartition(1), 0) << c.what;
    }
    engineCommand(c.begin, 0);
    if (c.begin != 7) engineCommand(70, 2048);  // placed in the largest free region
    ASSERT_EQ(status(), 0) << c.what << ": " << LastError();
    const uintptr_t savedStart = engineQuery(166), savedSize = engineQuery(167);
    ASSERT_NE(savedStart, 4096u) << c.what;

    engineCommand(55, replaced);
    ASSERT_EQ(status(), 0) << c.what << ": " << LastError();
    EXPECT_EQ(engineQuery(166), 4096u) << c.what << ": the replaced partition's place";
    EXPECT_EQ(engineQuery(167), 4096u) << c.what;
    EXPECT_NE(idOf(2), replaced) << c.what << ": hidden while the edit is open";

    if (c.withdraw) {
      engineCommand(55, 0);
      ASSERT_EQ(status(), 0) << c.what << ": " << LastError();
      EXPECT_EQ(engineQuery(166), savedStart) << c.what << ": back to the saved target";
      EXPECT_EQ(engineQuery(167), savedSize) << c.what;
      EXPECT_EQ(idOf(2), replaced) << c.what << ": shown again on withdrawal";
    }
    engineCommand(11, 0);
    EXPECT_EQ(engineQuery(118), 0u) << c.what << ": the edit is closed";
    ASSERT_EQ(idOf(2), replaced) << c.what << ": not deleted";
    EXPECT_EQ(engineQuery(56), 4096u) << c.what;
    EXPECT_EQ(engineQuery(46), 0x83u) << c.what;
  }
  EXPECT_EQ(volcore::journalCount(), 0u);
  EXPECT_EQ(stvtest::sfdisk_dump(disk.path), before);
}

// Replacing the edit's own partition leaves the edit without a target; the
// withdrawal gives it back the target it had.
TEST(EditReplaceSuppressed, WithdrawingAReplacementOfItselfRestoresTheTarget) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {
      {.start = 512, .size = 2048, .type = 0x01, .fs = FsSpec{.kind = FsKind::Fat12, .files = kFiles}}});
  sessiontest::Session session({disk.path}, 0);
  for (uint8_t begin : {7, 8}) {
    ASSERT_EQ(selectPartition(1), 0);
    const uintptr_t self = engineQuery(36);
    engineCommand(begin, 0);
    if (begin == 8) engineCommand(56, 8192);
    ASSERT_EQ(status(), 0) << int{begin} << ": " << LastError();
    const uintptr_t savedStart = engineQuery(166);
    ASSERT_NE(savedStart, 0u) << int{begin};
    engineCommand(55, self);
    EXPECT_NE(status(), 0) << int{begin} << ": no target";
    engineCommand(55, 0);
    ASSERT_EQ(status(), 0) << int{begin} << ": " << LastError();
    EXPECT_EQ(engineQuery(166), savedStart) << int{begin};
    engineCommand(11, 0);
  }
}

}  // namespace

namespace {

// With the journal on, the replaced partition goes at once; withdrawing the
// replacement still sends the copy back to the target it had, and apply
// writes both: the deletion and the copy there.
TEST(EditReplace, WithdrawnAfterTheReplacedPartitionWasDeleted) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = makeDisk(dir.file("d.img"), 8 << 20, {
      {.start = 512, .size = 2048, .type = 0x01, .fs = FsSpec{.kind = FsKind::Fat12, .files = kFiles}},
      {.start = 4096, .size = 2048, .type = 0x83},
  });
  {
    sessiontest::Session session({disk.path});
    const uintptr_t replaced = idOf(2);
    ASSERT_NE(replaced, 0u);
    engineCommand(40, 0);
    ASSERT_EQ(selectPartition(1), 0);
    engineCommand(8, 0);
    engineCommand(56, 8192);
    engineCommand(70, 2048);
    ASSERT_EQ(status(), 0) << LastError();
    engineCommand(55, replaced);
    ASSERT_EQ(status(), 0) << LastError();
    EXPECT_EQ(engineQuery(166), 4096u);
    engineCommand(55, 0);
    ASSERT_EQ(status(), 0) << LastError();
    EXPECT_EQ(engineQuery(166), 8192u) << "back to the saved target";
    EXPECT_EQ(engineQuery(167), 2048u);
    engineCommand(11, 0);
    volcore::engineRunQueued();
    ASSERT_EQ(status(), 0) << LastError();
  }
  const stvtest::DiskImage after = stvtest::read_table(disk.path);
  const std::string dump = stvtest::sfdisk_dump(disk.path);
  ASSERT_EQ(after.partitions.size(), 2u) << dump;
  EXPECT_EQ(after.partition(1).start, 512u) << dump;
  EXPECT_EQ(after.partition(2).start, 8192u) << "the copy, where the replaced one was not\n" << dump;
  EXPECT_EQ(after.partition(2).type, 0x01) << dump;
  EXPECT_EQ(stvtest::read_file(after.volume(2), FsKind::Fat12, "KEEP.TXT"), kFiles[0].data);
}

}  // namespace
