// Apply on the worker thread's side: a cancel sent from another thread ends it after the running command.
#include <gtest/gtest.h>

#include <thread>

#include "engine/base/hooks.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"

namespace {

using namespace sessiontest;

int gNotifies = 0;

// The first operation of the apply sends the cancel from a second thread,
// as the user interface does while the worker runs.
void CancelOnFirstOperation(uint8_t) {
  if (gNotifies++ == 0) std::thread([] { engineCommand(84, 1); }).join();
}

TEST(SessionCancel, CancelFromAnotherThreadStopsTheApplyWithoutAReport) {
  stvtest::TempDir dir;
  const stvtest::DiskImage disk = stvtest::make_disk(dir.file("c.img"), 8 << 20, {
      {.start = 2048, .size = 4096, .type = 0x04},
      {.start = 6144, .size = 4096, .type = 0x04},
  });
  Session session({disk.path});
  engineCommand(40, 0);
  selectPartition(1);
  engineCommand(2, 0);
  engineCommand(40, 0);
  selectPartition(2);
  engineCommand(34, 1);
  gNotifies = 0;
  engineSetNotifyHook(CancelOnFirstOperation);
  volcore::engineRunQueued();
  EXPECT_EQ(engineQuery(88), 0u) << "a cancel is not a failure";
  EXPECT_TRUE(reports().empty());
  EXPECT_EQ(engineQuery(168), 0u) << "the rest of the journal is dropped";
  const stvtest::DiskImage after = stvtest::read_table(disk.path);
  EXPECT_TRUE(after.partition(1).bootable) << "the running command finished";
  EXPECT_EQ(after.partition(2).type, 0x04) << "the next one never ran";
}

}  // namespace
