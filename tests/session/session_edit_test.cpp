// Edit commands reach the edit module through the extension table: journaled, replayed, applied.
#include <gtest/gtest.h>

#include <vector>

#include "engine/session/command_extensions.h"
#include "engine/command/journal.h"
#include "engine/session/pending.h"
#include "engine/command/session.h"
#include "engine/session/session_context.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"

namespace volcore {
namespace {

using namespace sessiontest;

struct Call {
  char what;  // b begin, p parameter, c commit
  uint32_t code, arg;
  uint8_t mode;  // 0 model, 1 summary, 2 execute
  bool operator==(const Call&) const = default;
};
std::vector<Call> gCalls;
PartitionState gState;

uint8_t Mode() { return context().executeMode ? 2 : context().summaryMode; }

// A recording double of the edit module.
void Begin(uint8_t kind) {
  context().edit.editState = &gState;
  gCalls.push_back({'b', kind, 0, Mode()});
}
bool Parameter(uint8_t code, uintptr_t arg) {
  gCalls.push_back({'p', code, static_cast<uint32_t>(arg), Mode()});
  return true;
}
void Commit() {
  if (!context().edit.editState) return;
  context().edit.editState = nullptr;
  gCalls.push_back({'c', 0, 0, Mode()});
}

class SessionEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    commandExtensions().beginEdit = Begin;
    commandExtensions().editParameter = Parameter;
    commandExtensions().commitEdit = Commit;
    gCalls.clear();
  }
  void TearDown() override { commandExtensions() = CommandExtensions{}; }
};

TEST_F(SessionEdit, CreateMoveAndResizeAreReplayedAndAppliedInOrder) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = stvtest::make_disk(dir.file("e.img"), 8 << 20, {
      {.start = 2048, .size = 4096, .type = 0x06}});
  Session session({disk.path});
  engineCommand(40, 0);
  selectPartition(1);
  engineCommand(7, 0);         // modify
  engineCommand(56, 3000);     // move
  engineCommand(70, 2000);     // resize
  engineCommand(11, 0);
  engineCommand(40, 0);
  engineCommand(9, 0);         // create
  engineCommand(70, 1000);
  engineCommand(11, 0);
  EXPECT_EQ(journalCount(), 12u);
  const std::vector<Call> firstGroup = {{'b', 2, 0, 1}, {'p', 56, 3000, 1}, {'p', 70, 2000, 1},
                                        {'c', 0, 0, 1}};
  // Undo the create: only the modify is replayed (in summary mode).
  ASSERT_NE(engineStepJournalBack(), nullptr);
  gCalls.clear();
  engineReplayJournal(1);
  EXPECT_EQ(gCalls, firstGroup);
  // Redo and apply: both run in execute mode, in journal order.
  engineStepJournalForward();
  gCalls.clear();
  engineRunQueued();
  const std::vector<Call> applied = {{'b', 2, 0, 2}, {'p', 56, 3000, 2}, {'p', 70, 2000, 2},
                                     {'c', 0, 0, 2}, {'b', 0, 0, 2},     {'p', 70, 1000, 2},
                                     {'c', 0, 0, 2}};
  EXPECT_EQ(gCalls, applied);
  EXPECT_EQ(journalCount(), 0u);
}

TEST_F(SessionEdit, WithoutTheEditModuleEditCommandsSayNoEdit) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = stvtest::make_disk(dir.file("e.img"), 4 << 20, {});
  Session session({disk.path});
  // The session start fills the table; empty it again.
  commandExtensions() = CommandExtensions{};
  for (uint8_t code : {7, 8, 9, 11, 56, 70}) {
    engineCommand(code, 0);
    EXPECT_EQ(engineQuery(88), 1u) << int(code);
  }
  EXPECT_EQ(journalCount(), 4u) << "begin and commit are journaled, lost parameters are not";
  engineCommand(77, 0);
  EXPECT_EQ(engineQuery(88), 4u);
}

}  // namespace
}  // namespace volcore
