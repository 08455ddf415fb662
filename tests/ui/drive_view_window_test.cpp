// drive_view_window_test.cpp --- the disk block over a real disk image: texts, toggling, marks, engine position
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "library/fxwstring_fox.h"
#include "library/locale_format.h"
#include "library/size_format.h"
#include "backup/archive/reader.h"
#include "tests/session/archive_fixture.h"
#include "tests/session/session_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/look_shot.h"
#include "tests/ui/window_fixture.h"
#include "ui/look/cached_picture.h"
#include "ui/look/frame_painters.h"
#include "ui/widgets/drive_view.h"

using namespace FX;
using stvtest::WindowTest;
using stvtest::xdotool;

// Records what a drive view tells its target, and answers SEL_CHANGED as told.
class DriveViewListener : public FXObject {
  FXDECLARE(DriveViewListener)

 public:
  // The data pointer carries a number, not an address: the disk number with SEL_SELECTED, and the
  // new selection state with SEL_CHANGED. FXSELTYPE strips the message id, so tests compare plain
  // types. Answering 0 to SEL_CHANGED is how a target refuses a toggle.
  long onMessage(FXObject*, FXSelector sel, void* ptr) {
    last = FXSELTYPE(sel);
    data = reinterpret_cast<FXuval>(ptr);
    ++count;
    return FXSELTYPE(sel) == SEL_CHANGED ? accept.load() : 1L;
  }
  // Atomic because the view's messages arrive on the GUI side while the test body reads these
  // values, and sets accept, outside onGui.
  std::atomic<int> last{0};
  std::atomic<FXuval> data{0};
  std::atomic<int> count{0};
  std::atomic<long> accept{1};
};
FXDEFMAP(DriveViewListener) DriveViewListenerMap[] = {
    FXMAPTYPE(SEL_CHANGED, DriveViewListener::onMessage),
    FXMAPTYPE(SEL_SELECTED, DriveViewListener::onMessage),
    FXMAPTYPE(SEL_DOUBLECLICKED, DriveViewListener::onMessage),
};
FXIMPLEMENT(DriveViewListener, FXObject, DriveViewListenerMap, ARRAYNUMBER(DriveViewListenerMap))

namespace {

class DriveViewWindow : public WindowTest {
 protected:
  void SetUp() override {
    disk_ = stvtest::make_disk(dir_.file("d.img"), 12 << 20, {{.start = 2048, .size = 8192, .type = 0x06}});
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_.path});
  }
  void TearDown() override {
    session_.reset();
    WindowTest::TearDown();
  }

  // A shown window holding one drive view of disk 1.
  FXKDriveView* open(const std::string& title, FXuint options, FXMainWindow*& top) {
    // The caller receives the window through top and must delete it inside onGui; the view goes
    // with it as its child. The fixed 120 by 80 size is what the pixel comparison in the marks
    // test relies on. Passing true to setDisk reports the disk to the listener.
    FXKDriveView* view = nullptr;
    onGui([&] {
      top = new FXMainWindow(app(), title.c_str(), nullptr, nullptr, DECOR_ALL, 0, 0, 200, 120);
      view = new FXKDriveView(top, &listener_, 7, options | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 120, 80);
      view->setDisk(1, true);
      top->create();
      top->show(PLACEMENT_SCREEN);
    });
    return view;
  }


  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
  std::unique_ptr<sessiontest::Session> session_;
  DriveViewListener listener_;
};

TEST_F(DriveViewWindow, ShowsTheDisksNumberAndCapacityAndLeavesTheEnginePositionAlone) {
  engineCommand(31, 0);
  const uintptr_t disk = engineQuery(30), listed = engineQuery(97);
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKDriveView* view = open("Drive view texts", DRIVEVIEW_SELECTABLE, top);
    onGui([&] {
      EXPECT_EQ(listener_.last, SEL_SELECTED);
      EXPECT_EQ(listener_.data, 1u);
      EXPECT_FALSE(view->showsArchiveDisk());
      EXPECT_EQ(view->nameText().toUtf8(), formatDouble(1, numberFormat()).toUtf8());
      // The expected text comes from the same formatter, applied to the image's 12582912 bytes, so
      // the check holds whatever number format is in force.
      EXPECT_EQ(view->capacityText().toUtf8(), formatSize(12.0 * (1 << 20), chooseSizeUnit(12.0 * (1 << 20), 0), -1).toUtf8());
      EXPECT_GE(view->getDefaultWidth(), 32 + 3 + 10);
      view->setDisk(99, false);  // no such disk: empty texts
      EXPECT_TRUE(view->capacityText().isEmpty());
    });
    onGui([&] { delete top; });
  });
  EXPECT_EQ(engineQuery(30), disk);
  EXPECT_EQ(engineQuery(97), listed);
}

// The restore pages open the archive before the local disks, so the
// engine numbers the archive's disk first: a local disk still shows its
// place among the local disks, the number the imaging pages, the disk
// list and the summaries give it.
TEST_F(DriveViewWindow, LocalDiskKeepsItsNumberWhenAnArchiveWasOpenedFirst) {
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(78, 1);
  engineCommand(77, reinterpret_cast<uintptr_t>(sessiontest::newArchiveBuilder(dir_.file("disk"), 64 << 20)));
  ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  session_.reset();
  // The second image has 20 MB against 12 MB for the first, so the capacity text shows which disk
  // the view really presents.
  const stvtest::DiskImage second = stvtest::make_disk(dir_.file("e.img"), 20 << 20, {});
  session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_.path, second.path},
                                                    volcore::kSessionNoDisks);
  // The archive's computer takes the reader over.
  volcore::BackupImageReaderImp* reader = sessiontest::openArchive(dir_.file("disk"));
  ASSERT_NE(reader, nullptr);
  engineCommand(41, reinterpret_cast<uintptr_t>(reader));
  ASSERT_EQ(engineQuery(88), 0u);
  engineCommand(6, 0);
  engineCommand(14, 0);
  engineCommand(31, 2);
  const FXint secondDisk = static_cast<FXint>(engineQuery(30));
  // If the engine's number happened to be 2, the name check below would pass even for a view that
  // simply printed the engine's number.
  ASSERT_NE(secondDisk, 2) << "the engine numbers the archive's disk first";
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKDriveView* view = open("Drive view after an archive", 0, top);
    onGui([&] {
      view->setDisk(secondDisk, false);
      EXPECT_EQ(view->nameText().toUtf8(), formatDouble(2, numberFormat()).toUtf8());
      EXPECT_EQ(view->capacityText().toUtf8(), formatSize(20.0 * (1 << 20), chooseSizeUnit(20.0 * (1 << 20), 0), -1).toUtf8());
    });
    onGui([&] { delete top; });
  });
}

TEST_F(DriveViewWindow, ClickTogglesUnlessTheTargetRefusesAndDoubleClickOnlyReports) {
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKDriveView* view = open("Drive view clicks", DRIVEVIEW_SELECTABLE, top);
    unsigned long id = waitForWindow("Drive view clicks");
    ASSERT_NE(id, 0u);
    settle();
    const std::string w = std::to_string(id);
    xdotool("mousemove --window " + w + " 40 40 click 1");
    settle();
    onGui([&] { EXPECT_TRUE(view->isSelected()); });
    EXPECT_EQ(listener_.last, SEL_CHANGED);
    EXPECT_EQ(listener_.data, DRIVEVIEW_NOW_SELECTED);

    // The listener now answers 0, so the next click still sends SEL_CHANGED but must leave the
    // block selected. The pointer has not moved, so that click needs no new position.
    listener_.accept = 0;
    xdotool("click 1");
    settle();
    onGui([&] { EXPECT_TRUE(view->isSelected()); });  // refused: unchanged
    listener_.accept = 1;

    pressKeys(id, "space");
    settle();
    onGui([&] { EXPECT_FALSE(view->isSelected()); });
    // Deselecting sends SEL_CHANGED with 0 in place of DRIVEVIEW_NOW_SELECTED. The space key thus
    // takes the same path as a click.
    EXPECT_EQ(listener_.data, 0u);

    outlastDoubleClick();  // apart from the earlier clicks
    // The block starts unselected here. One toggle leaves it selected, while a second toggle would
    // clear it again, so the final state shows that only the first click of the pair counted.
    xdotool("click --repeat 2 --delay 80 1");
    settle();
    EXPECT_EQ(listener_.last, SEL_DOUBLECLICKED);
    onGui([&] {
      EXPECT_TRUE(view->isSelected());  // the first click of the pair toggles, the second only reports
      delete top;
    });
  });
}

TEST_F(DriveViewWindow, SelectionShowsTheSelectedFrameOrTheCrossMark) {
  struct Case {
    FXuint options;
    int frameRow;
    bool crossShown;
  };
  // A plain view shows selection by switching to frame row 1. With DRIVEVIEW_CROSS_MARK the frame
  // stays on row 0 and the cross alone tells that the disk is selected.
  const Case cases[] = {{0, 1, false}, {DRIVEVIEW_CROSS_MARK, 0, true}};
  for (const Case& c : cases) {
    FXMainWindow* top = nullptr;
    driveWhileLooping([&] {
      FXKDriveView* view = open("Drive view marks", c.options, top);
      onGui([&] { view->setSelected(true); });
      unsigned long id = waitForWindow("Drive view marks");
      ASSERT_NE(id, 0u);
      settle();
      int frameRow = -1, textX = 0, iconY = 0;
      FXColor back = 0;
      onGui([&] {
        frameRow = view->frameState();
        back = view->getBackColor();
        textX = 5;
        // Works out the top of the icon: icon row, 3 pixel gap and one line of text, centred in
        // the height of 80. With a font height of 16 that is (80 - 32 - 16 - 3) / 2 = 14. A very
        // tall font makes it negative, so the crop below clamps it to 0.
        iconY = (80 - std::max(FXKorvaneApp::of(app())->getBoldFont()->getFontHeight(), 32) -
                 FXKorvaneApp::of(app())->getBoldFont()->getFontHeight() - 3) / 2;
      });
      EXPECT_EQ(frameRow, c.frameRow);
      stvtest::Shot shot = stvtest::shootPixels("drive_view_marks", id);
      // The frame's top edge, as the painter draws that state row.
      std::vector<FXColor> expected(120 * 80);
      FXKPixelCanvas canvas(expected.data(), 120, 80);
      canvas.setBackground(back);
      const FXKPicture frame = cachedPicture(app(), "drive-frame.png", PICTURE_ALPHA | PICTURE_BLEND_BACK);
      paintPictureFrame(canvas, FXRectangle(0, 0, 120, 80), frame, stripRow(frame, c.frameRow, 58));
      EXPECT_EQ(shot.at(60, 0), stvtest::rgb(expected[60]));
      EXPECT_EQ(shot.at(60, 2), stvtest::rgb(expected[2 * 120 + 60]));
      // The cross is red; the plain disk icon has none.
      int red = 0;
      // Adds 1 for each clearly red pixel in the icon's 32 by 32 square. The limit of 5 below lets
      // a few stray pixels pass without taking them for a cross.
      for (FXColor px : shot.crop(textX, std::max(iconY, 0), 32, 32)) red += FXREDVAL(px) > 180 && FXGREENVAL(px) < 80;
      EXPECT_EQ(red > 5, c.crossShown);
      // Both cases use the same window title, so this window must be gone before the next round
      // waits for its own.
      onGui([&] { delete top; });
    });
  }
}

}  // namespace
