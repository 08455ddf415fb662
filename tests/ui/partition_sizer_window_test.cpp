// The partition sizer on screen over an engine edit: drags become new starts and sizes.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "tests/session/session_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/window_fixture.h"
#include "ui/widgets/partition_sizer.h"

using namespace FX;
using stvtest::WindowTest;
using stvtest::xdotool;

// Counts the sizer's change notices.
class SizerListener : public FXObject {
  FXDECLARE(SizerListener)

 public:
  long onChanged(FXObject*, FXSelector, void*) {
    ++changed;
    return 1;
  }
  std::atomic<int> changed{0};
};
FXDEFMAP(SizerListener) SizerListenerMap[] = {
    FXMAPTYPE(SEL_CHANGED, SizerListener::onChanged),
};
FXIMPLEMENT(SizerListener, FXObject, SizerListenerMap, ARRAYNUMBER(SizerListenerMap))

namespace {

constexpr int kWidth = 600;
// Where the box lies in the sizer, in window pixels.
struct BoxPlace {
  int x, width;
  bool operator==(const BoxPlace&) const = default;
};

class PartitionSizerWindow : public WindowTest {
 protected:
  void SetUp() override {
    // A FAT16 volume at the start of a disk of 255 heads and 63 sectors a
    // track: the engine places it in cylinders of 16065 sectors.
    disk_ = stvtest::make_disk(dir_.file("d.img"), 64 << 20,
                               {{.start = 2048, .size = 40960, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16}}});
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_.path});
    ASSERT_EQ(sessiontest::selectPartition(1), 0);
    engineCommand(7, 0);  // edit the partition's place and size
    ASSERT_EQ(engineQuery(173), 1u);
  }
  void TearDown() override {
    engineCommand(11, 0);
    session_.reset();
    WindowTest::TearDown();
  }

  FXKPartitionSizer* open(const std::string& title, FXMainWindow*& top) {
    FXKPartitionSizer* sizer = nullptr;
    onGui([&] {
      top = new FXMainWindow(app(), title.c_str(), nullptr, nullptr, DECOR_ALL, 0, 0, kWidth, 80);
      sizer = new FXKPartitionSizer(top, &listener_, 5,
                                    FOLLOW_LEFT_EDGE | FOLLOW_RIGHT_EDGE | FOLLOW_MOVE | LAYOUT_FILL);
      sizer->refresh();
      top->create();
      top->show(PLACEMENT_SCREEN);
    });
    return sizer;
  }


  BoxPlace place(FXKPartitionSizer* sizer) {
    BoxPlace p{};
    onGui([&] { p = {sizer->getBoxX(), sizer->getBoxWidth()}; });
    return p;
  }

  // Presses at x, moves by dx in steps, and (when `release`) lets go.
  void drag(unsigned long window, int x, int dx, bool release = true) {
    const std::string w = std::to_string(window);
    xdotool("mousemove --window " + w + " " + std::to_string(x) + " 30");
    settle();
    xdotool("mousedown 1");
    for (int step = 1; step <= 4; ++step) {
      xdotool("mousemove --window " + w + " " + std::to_string(x + dx * step / 4) + " 30");
      stvtest::caught_up(window);  // each step handled before the next
    }
    settle();
    if (release) {
      xdotool("mouseup 1");
      settle();
    }
  }

  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
  std::unique_ptr<sessiontest::Session> session_;
  SizerListener listener_;
};

TEST_F(PartitionSizerWindow, TheRightGripSetsTheSizeAndTheLeftEdgeKeepsTheEnd) {
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKPartitionSizer* sizer = open("Partition sizer edges", top);
    const unsigned long id = waitForWindow("Partition sizer edges");
    ASSERT_NE(id, 0u);
    settle();
    uintptr_t start = 0, size = 0;
    onGui([&] {
      start = engineQuery(166);
      size = engineQuery(167);
    });

    BoxPlace box = place(sizer);
    drag(id, box.x + box.width + 3, 150);
    onGui([&] {
      EXPECT_GT(engineQuery(167), size);
      EXPECT_EQ(engineQuery(166), start);
      start = engineQuery(166);
      size = engineQuery(167);
    });
    EXPECT_GT(listener_.changed, 0);
    EXPECT_GT(place(sizer).width, box.width);

    box = place(sizer);
    drag(id, box.x - 3, 120);
    onGui([&] {
      EXPECT_GT(engineQuery(166), start);
      EXPECT_EQ(engineQuery(166) + engineQuery(167), start + size);  // the end stays
    });
    EXPECT_GT(place(sizer).x, box.x);
    shoot("partition_sizer_dragged", id);
    onGui([&] { delete top; });
  });
}

TEST_F(PartitionSizerWindow, ReleaseSendsTheStartOnceMore) {
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKPartitionSizer* sizer = open("Partition sizer release", top);
    const unsigned long id = waitForWindow("Partition sizer release");
    ASSERT_NE(id, 0u);
    settle();
    const BoxPlace box = place(sizer);
    drag(id, box.x + box.width / 2, 100, false);
    uintptr_t steps = 0, start = 0;
    onGui([&] {
      steps = engineQuery(168);  // commands in the journal so far
      start = engineQuery(166);
    });
    xdotool("mouseup 1");
    settle();
    onGui([&] {
      EXPECT_EQ(engineQuery(168), steps + 1);
      EXPECT_EQ(engineQuery(166), start);
      delete top;
    });
  });
}

TEST_F(PartitionSizerWindow, WhileTheEditIsNotValidTheBoxStays) {
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKPartitionSizer* sizer = open("Partition sizer invalid", top);
    const unsigned long id = waitForWindow("Partition sizer invalid");
    ASSERT_NE(id, 0u);
    settle();
    // The edit is committed and no partition is current: a new start or
    // size finds no edit to go into, and query 173 answers 0.
    onGui([&] {
      engineCommand(11, 0);
      engineCommand(35, 0);
      EXPECT_EQ(engineQuery(173), 0u);
    });
    const BoxPlace box = place(sizer);
    const int before = listener_.changed;
    drag(id, box.x + box.width + 3, 150);
    drag(id, box.x + box.width / 2, -60);
    EXPECT_EQ(place(sizer), box);
    EXPECT_EQ(listener_.changed, before);
    onGui([&] { delete top; });
  });
}

}  // namespace
