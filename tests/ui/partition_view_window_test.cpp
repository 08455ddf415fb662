// The partition bar on screen over a disk of four boxes: widths, colours, mouse and keys, scrolling.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/command/session.h"
#include "library/fxwstring_fox.h"
#include "tests/session/session_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/partition_disks.h"
#include "tests/ui/widget_disks.h"
#include "tests/ui/look_shot.h"
#include "tests/ui/window_fixture.h"
#include "ui/widgets/partition_bar_layout.h"
#include "ui/widgets/partition_view.h"

using namespace FX;
using stvtest::WindowTest;
using stvtest::xdotool;

// Records what a partition view tells its target.
class PartitionViewListener : public FXObject {
  FXDECLARE(PartitionViewListener)

 public:
  struct Message {
    int type;
    int index;
    bool operator==(const Message&) const = default;
  };
  long onMessage(FXObject*, FXSelector sel, void* ptr) {
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back({static_cast<int>(FXSELTYPE(sel)), static_cast<int>(reinterpret_cast<FXival>(ptr))});
    return 1;
  }
  std::vector<Message> take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<Message> out;
    out.swap(messages);
    return out;
  }
  std::mutex mutex;
  std::vector<Message> messages;
};
FXDEFMAP(PartitionViewListener) PartitionViewListenerMap[] = {
    FXMAPTYPE(SEL_SELECTED, PartitionViewListener::onMessage),
    FXMAPTYPE(SEL_DESELECTED, PartitionViewListener::onMessage),
    FXMAPTYPE(SEL_CHANGED, PartitionViewListener::onMessage),
    FXMAPTYPE(SEL_DOUBLECLICKED, PartitionViewListener::onMessage),
};
FXIMPLEMENT(PartitionViewListener, FXObject, PartitionViewListenerMap, ARRAYNUMBER(PartitionViewListenerMap))

namespace {

using Message = PartitionViewListener::Message;

constexpr FXuint kChooseAll = PARTVIEW_PRIMARY | PARTVIEW_LOGICAL | PARTVIEW_UNALLOCATED;
// The middle row of the colour bars, 1 + 14 / 2 from the top of a box.
constexpr int kBarRow = 8;

// Runs of one colour along a pixel row: where each starts and how long it is.
struct ColorRun {
  FXColor color;
  int start;
  int length;
};
std::vector<ColorRun> runsOf(const stvtest::Shot& shot, int y, int width, const std::vector<FXColor>& colors) {
  std::vector<ColorRun> runs;
  for (int x = 0; x < width; ++x) {
    const FXColor c = shot.at(x, y);
    bool wanted = false;
    for (FXColor w : colors) wanted |= stvtest::rgb(w) == c;
    if (!wanted) continue;
    if (!runs.empty() && runs.back().color == c && runs.back().start + runs.back().length == x) {
      ++runs.back().length;
    } else {
      runs.push_back({c, x, 1});
    }
  }
  return runs;
}

class PartitionViewWindow : public WindowTest {
 protected:
  void SetUp() override {
    disk_ = partitiontest::makeFourBoxDisk(dir_.file("d.img"));
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_.path});
    // The loop is not running yet: this thread is the GUI's.
    app()->settings().deleteEntry("SETTINGS", "COLOR_PRIMARY");
    app()->settings().deleteEntry("SETTINGS", "COLOR_LOGICAL");
    app()->settings().deleteEntry("SETTINGS", "COLOR_UNALLOC");
  }
  void TearDown() override {
    session_.reset();
    WindowTest::TearDown();
  }
  // A shown window of `width` holding a partition view of disk `disk`.
  FXKPartitionView* open(const std::string& title, FXuint options, int width, FXMainWindow*& top, uint32_t disk = 1) {
    FXKPartitionView* view = nullptr;
    onGui([&] {
      top = new FXMainWindow(app(), title.c_str(), nullptr, nullptr, DECOR_ALL, 0, 0, width, 100);
      view = new FXKPartitionView(top, &listener_, 9, options | LAYOUT_FILL_X | LAYOUT_FILL_Y);
      view->setDisk(disk);
      top->resize(width, view->getHeightForWidth(width));
      top->create();
      top->show(PLACEMENT_SCREEN);
    });
    return view;
  }


  // Widths of the shown boxes as the layout should make them for `width`.
  static std::vector<int> expectedWidths(FXKPartitionView* view, int width) {
    std::vector<uint32_t> sizes;
    for (int i = 0; i < view->getNumItems(); ++i) {
      if (view->getItem(i)->isShown()) sizes.push_back(view->getItem(i)->size);
    }
    return partitionBoxWidths(sizes, width);
  }

  // Indices of the shown items, in bar order.
  static std::vector<int> shownIndices(FXKPartitionView* view) {
    std::vector<int> shown;
    for (int i = 0; i < view->getNumItems(); ++i) {
      if (view->getItem(i)->isShown()) shown.push_back(i);
    }
    return shown;
  }

  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
  std::unique_ptr<sessiontest::Session> session_;
  PartitionViewListener listener_;
};

TEST_F(PartitionViewWindow, FourBoxesAreTheMinimumPlusTheirShareInTheColoursOfTheirKinds) {
  constexpr int kWidth = 424;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKPartitionView* view = open("Partition bar widths", kChooseAll, kWidth, top);
    const unsigned long id = waitForWindow("Partition bar widths");
    ASSERT_NE(id, 0u);
    settle();
    std::vector<int> widths;
    PartitionColors colors;
    onGui([&] {
      widths = expectedWidths(view, view->getWidth());
      colors = view->colors();
    });
    ASSERT_EQ(widths.size(), 4u);
    // Sizes 16384, 8192, 30720 sectors and the free space to the end of the
    // disk, in the order they lie: the free space is widest.
    EXPECT_GT(widths[3], widths[2]);
    EXPECT_GT(widths[0], widths[1]);

    const std::vector<FXColor> kinds = {colors.primary, colors.primary, colors.logical, colors.unallocated};
    auto check = [&](const char* shotName, const std::vector<FXColor>& expected) {
      const stvtest::Shot shot = stvtest::shootPixels(shotName, id);
      const std::vector<ColorRun> runs = runsOf(shot, kBarRow, kWidth, expected);
      ASSERT_EQ(runs.size(), 4u) << shotName;
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(runs[i].color, stvtest::rgb(expected[i])) << shotName << " box " << i;
      // Each bar ends at the same place in its box (its start may lie under
      // the error mark): the distance between bar ends is a box's width. The
      // first box is the rest of the bar.
      int sum = 0;
      for (size_t i = 1; i < 4; ++i) {
        const int width = runs[i].start + runs[i].length - (runs[i - 1].start + runs[i - 1].length);
        EXPECT_NEAR(width, widths[i], 1) << shotName << " box " << i;
        sum += width;
      }
      EXPECT_NEAR(kWidth - sum, widths[0], 1) << shotName;
    };
    check("partition_bar_colors", kinds);

    // A changed setting recolours the bars; a setting that is not a number keeps the default.
    onGui([&] {
      app()->settings().writeStringEntry("SETTINGS", "COLOR_PRIMARY", "-16776961");  // 0xFF0000FF, red
      app()->settings().writeStringEntry("SETTINGS", "COLOR_LOGICAL", "blue");
      app()->settings().writeStringEntry("SETTINGS", "COLOR_UNALLOC", "8421504");  // 0x808080, grey
      view->readColors();
    });
    settle();
    check("partition_bar_recolored", {0xFF0000FF, 0xFF0000FF, PartitionColors().logical, 0xFF808080});
    onGui([&] { delete top; });
  });
}

TEST_F(PartitionViewWindow, ClicksAndKeysSelectMoveAndReport) {
  constexpr int kWidth = 424;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKPartitionView* view = open("Partition bar input", kChooseAll, kWidth, top);
    const unsigned long id = waitForWindow("Partition bar input");
    ASSERT_NE(id, 0u);
    settle();
    std::vector<int> shown;
    std::vector<int> centres;
    onGui([&] {
      shown = shownIndices(view);
      for (int i : shown) centres.push_back(view->getItem(i)->getX() + view->getItem(i)->getWidth() / 2);
    });
    ASSERT_EQ(shown.size(), 4u);
    const std::string w = std::to_string(id);
    auto clickBox = [&](int box, int clicks) {
      xdotool("mousemove --window " + w + " " + std::to_string(centres[box]) + " 30 click --repeat " +
              std::to_string(clicks) + " --delay 80 1");
      settle();
    };

    clickBox(1, 1);
    EXPECT_EQ(listener_.take(), (std::vector<Message>{{SEL_SELECTED, shown[1]}}));
    onGui([&] { EXPECT_EQ(view->getCurrentIndex(), shown[1]); });
    // A click on the selected box of a single-selection bar changes nothing.
    outlastDoubleClick();
    clickBox(1, 1);
    EXPECT_TRUE(listener_.take().empty());

    // The border of a box is no hit.
    onGui([&] {
      int index = -1;
      const FXKPartitionViewItem* box = view->getItem(shown[2]);
      EXPECT_FALSE(view->hitItem(box->getX() + 1, 30, index));
      EXPECT_TRUE(view->hitItem(box->getX() + 3, 30, index));
    });

    // Right moves over the hidden extended partition to the logical, Right
    // again to the free space after it; Left back, and Space selects the logical.
    pressKeys(id, "Right Right");
    settle();
    onGui([&] { EXPECT_EQ(view->getCurrentIndex(), shown[3]); });
    pressKeys(id, "Left");
    settle();
    onGui([&] { EXPECT_EQ(view->getCurrentIndex(), shown[2]); });
    EXPECT_TRUE(listener_.take().empty());  // moving only moves
    pressKeys(id, "space");
    settle();
    EXPECT_EQ(listener_.take(), (std::vector<Message>{{SEL_DESELECTED, shown[1]}, {SEL_SELECTED, shown[2]}}));

    outlastDoubleClick();
    clickBox(0, 2);
    std::vector<Message> got = listener_.take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), (Message{SEL_DOUBLECLICKED, shown[0]}));
    onGui([&] {
      EXPECT_TRUE(view->getItem(shown[0])->isSelected());
      EXPECT_FALSE(view->getItem(shown[2])->isSelected());
      delete top;
    });
  });
}

TEST_F(PartitionViewWindow, ANarrowWindowGivesMinimumBoxesAndAScrollBar) {
  constexpr int kWidth = 60;
  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKPartitionView* view = open("Partition bar narrow", kChooseAll, kWidth, top);
    const unsigned long id = waitForWindow("Partition bar narrow");
    ASSERT_NE(id, 0u);
    settle();
    PartitionColors colors;
    bool scrolls = false;
    int barHeight = 0, viewHeight = 0;
    onGui([&] {
      colors = view->colors();
      scrolls = view->horizontalScrollBar()->shown();
      barHeight = view->boxHeight();
      viewHeight = view->getHeight();
      for (int i : shownIndices(view)) EXPECT_EQ(view->getItem(i)->getWidth(), kPartitionBoxMinimum);
    });
    EXPECT_TRUE(scrolls);
    EXPECT_GT(viewHeight, barHeight);  // room for the scroll bar under the boxes
    const stvtest::Shot shot = stvtest::shootPixels("partition_bar_narrow", id);
    const std::vector<ColorRun> runs = runsOf(shot, kBarRow, kWidth, {colors.primary, colors.unallocated});
    ASSERT_GE(runs.size(), 2u);
    EXPECT_EQ(runs[1].start + runs[1].length - runs[0].start - runs[0].length, kPartitionBoxMinimum);
    onGui([&] { delete top; });
  });
}

TEST_F(PartitionViewWindow, BoxTextsGiveWayToTheLetterAndTipsTellTheWhole) {
  const stvtest::DiskImage mixed = widgettest::makeMixedDisk(dir_.file("mixed.img"));
  session_.reset();
  session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{mixed.path});
  engineCommand(31, 1);  // the session's only disk
  const uint32_t disk = static_cast<uint32_t>(engineQuery(30));
  onGui([&] {
    auto* view = new FXKPartitionView(mainWindow(), nullptr, 0, kChooseAll);
    view->setDisk(disk);
    const FXKPartitionViewItem* system = nullptr;
    const FXKPartitionViewItem* data = nullptr;
    for (int i = 0; i < view->getNumItems(); ++i) {
      if (view->getItem(i)->start == 2048) system = view->getItem(i);
      if (view->getItem(i)->start == 83968) data = view->getItem(i);
    }
    ASSERT_NE(system, nullptr);
    ASSERT_NE(data, nullptr);
    FXFont* font = app()->getNormalFont();
    EXPECT_EQ(system->firstLine(font, 1000).toUtf8(), "SYSTEM (C:)");
    const int narrow = font->getTextWidth("SYSTEM (C") - 1;
    EXPECT_EQ(system->firstLine(font, narrow).toUtf8(), "C:");  // a label that does not fit gives way
    const std::string shortened = data->firstLine(font, font->getTextWidth("LINUX...")).toUtf8();
    EXPECT_EQ(shortened, "LINUX...");  // no letter: the shortened label
    EXPECT_TRUE(data->firstLine(font, 1).isEmpty());  // nothing but "..." is left out
    // Line 2 closes up the blanks before it shortens, and then keeps the
    // size and shortens the type.
    const FXWString type = system->getTypeText(), size = system->sizeText();
    auto width = [&](const FXWString& text) { return font->getTextWidth(toFXString(text)); };
    const FXWString full = size + u"  " + type, oneBlank = size + u" " + type;
    const struct {
      int maxWidth;
      FXWString expected;
    } lines[] = {{width(full), full}, {width(full) - 1, oneBlank}};
    for (const auto& line : lines) {
      EXPECT_EQ(system->secondLine(font, line.maxWidth).toUtf8(), line.expected.toUtf8()) << line.maxWidth;
    }
    for (const int maxWidth : {width(oneBlank) - 1, width(size + u" ...")}) {
      const std::string cut = system->secondLine(font, maxWidth).toUtf8();
      EXPECT_EQ(cut.substr(0, size.toUtf8().size()), size.toUtf8()) << maxWidth << ": " << cut;
      EXPECT_EQ(cut.substr(cut.size() - 3), "...") << maxWidth << ": " << cut;
    }
    const std::string tip = system->tipText().toUtf8();
    EXPECT_EQ(tip.substr(0, 12), "SYSTEM (C:)\n");
    EXPECT_NE(tip.find(system->getTypeText().toUtf8()), std::string::npos);
    delete view;
  });
}

// Three partitions of one size side by side, so their boxes are as wide as
// each other: a box that has room for the size with "NTFS" or "Ext3" but
// not with "FAT32 (LBA)" still shows the FAT32 partition's size, as the
// other two boxes show theirs.
TEST_F(PartitionViewWindow, AFat32BoxShowsItsSizeAsTheOtherBoxesOfItsWidth) {
  using stvtest::FsKind;
  using stvtest::FsSpec;
  constexpr uint32_t kSize = 81920;  // a FAT32 of 512-byte clusters needs 65525 of them
  const stvtest::DiskImage kinds = stvtest::make_disk(dir_.file("kinds.img"), uint64_t{2048 + 3 * kSize} * 512, {
      {.start = 2048, .size = kSize, .type = 0x0C,
       .fs = FsSpec{.kind = FsKind::Fat32, .label = "SRCFAT32", .cluster_size = 512}},
      {.start = 2048 + kSize, .size = kSize, .type = 0x07, .fs = FsSpec{.kind = FsKind::Ntfs}},
      {.start = 2048 + 2 * kSize, .size = kSize, .type = 0x83, .fs = FsSpec{.kind = FsKind::Ext3}},
  });
  session_.reset();
  session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{kinds.path});
  engineCommand(31, 1);  // the session's only disk
  const uint32_t disk = static_cast<uint32_t>(engineQuery(30));

  // A window width that gives the three boxes room for the size with the
  // shorter type names, not with the longer.
  FXFont* font = app()->getNormalFont();
  auto width = [&](const FXWString& text) { return font->getTextWidth(toFXString(text)); };
  int windowWidth = 0;
  {
    FXKPartitionView probe(mainWindow(), nullptr, 0, kChooseAll);
    probe.setDisk(disk);
    std::vector<uint32_t> sizes;
    std::vector<std::pair<int, int>> needs;  // shown index of each partition, width of its whole line 2
    for (int i = 0; i < probe.getNumItems(); ++i) {
      const FXKPartitionViewItem* item = probe.getItem(i);
      if (!item->isShown()) continue;
      if (item->isVolumeLike())
        needs.push_back({static_cast<int>(sizes.size()), width(item->sizeText() + u"  " + item->getTypeText())});
      sizes.push_back(item->size);
    }
    ASSERT_EQ(needs.size(), 3u);
    const int fat = needs[0].second, others = std::max(needs[1].second, needs[2].second);
    ASSERT_LT(others, fat);
    for (int w = 120; w < 4000 && windowWidth == 0; ++w) {
      const std::vector<int> boxes = partitionBoxWidths(sizes, w);
      bool fits = true;
      for (const auto& [index, need] : needs) fits &= boxes[index] - 16 >= others && boxes[index] - 16 < fat;
      if (fits) windowWidth = w;
    }
    ASSERT_GT(windowWidth, 0) << "no width between " << others << " and " << fat;
  }

  FXMainWindow* top = nullptr;
  driveWhileLooping([&] {
    FXKPartitionView* view = open("Partition bar kinds", kChooseAll, windowWidth, top, disk);
    const unsigned long id = waitForWindow("Partition bar kinds");
    ASSERT_NE(id, 0u);
    settle();
    shoot("partition_bar_kinds", id);
    onGui([&] {
      int volumes = 0;
      for (int i : shownIndices(view)) {
        const FXKPartitionViewItem* item = view->getItem(i);
        if (!item->isVolumeLike()) continue;
        ++volumes;
        // What the box draws as its second line, at its width.
        const std::string line = item->secondLine(font, item->getWidth() - 16).toUtf8();
        const std::string size = item->sizeText().toUtf8(), type = item->getTypeText().toUtf8();
        EXPECT_EQ(line.substr(0, size.size()), size) << type << ": " << line;
        EXPECT_NE(line.find(type.substr(0, 3)), std::string::npos) << type << ": " << line;
      }
      EXPECT_EQ(volumes, 3);
      delete top;
    });
  });
}

}  // namespace
