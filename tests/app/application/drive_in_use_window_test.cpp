// The locked-volume question asked from a worker while the GUI runs: its
// buttons, the list of programs with open files, and what it answers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application/da_app.h"
#include "library/endian.h"
#include "library/fxwstring_fox.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/support/disk_image.h"
#include "tests/support/disk_registry.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_flavour.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/gui_drive.h"
#include "tests/ui/ui_catalogue.h"
#include "ui/dialogs/message_box.h"

namespace {

// Builds one disk image whose single partition is mounted as E:, starts the application over it,
// and checks which byte askDriveInUse returns for each way the user can end the question. The
// application, scratch folder and image are made once and shared by the whole suite. In each test
// a worker asks the question while the main thread runs the GUI, and a third thread plays the user
// with key presses or a close request. That driver reads widgets only through callOnGuiThread and
// leaves its findings in locals of the test, which are compared once ask() has returned.
class QuestionApp : public FXKDaApp {
 public:
  QuestionApp() : FXKDaApp(FXWString(u"Stavemark"), FXWString(u"Korvane"), nullptr) {}
};

QuestionApp* theApp = nullptr;
stvtest::TempDir* scratch = nullptr;
std::string diskPath;

// Saves `window` as screenshots/stvmark-<name>.png in the build tree, making
// the folder: a case run alone finds none made by others.
void shot(const std::string& name, unsigned long window) {
  // STV_BINARY_DIR must be set: a std::string cannot be built from the null pointer getenv gives
  // for an absent variable.
  const std::string dir = std::string(std::getenv("STV_BINARY_DIR")) + "/screenshots";
  std::filesystem::create_directories(dir);
  stvtest::screenshot(dir + "/stvmark-" + name + ".png", window);
}

// The top-level window of the toolkit titled `title` (GUI thread).
FX::FXTopWindow* topWindow(const char* title) {
  for (FX::FXWindow* w = theApp->getRootWindow()->getFirst(); w != nullptr; w = w->getNext()) {
    auto* top = dynamic_cast<FX::FXTopWindow*>(w);
    // Hidden windows are passed over, so a dialog that exists but is not on screen counts as not
    // found.
    if (top != nullptr && top->shown() && top->getTitle() == title) return top;
  }
  return nullptr;
}

// The first descendant of type T, depth first: a child is tested before its own children, and its
// whole subtree before its next sibling. `parent` itself is not tested; null means there is none.
template <typename T>
T* findChild(FX::FXWindow* parent) {
  for (FX::FXWindow* w = parent->getFirst(); w != nullptr; w = w->getNext()) {
    if (auto* hit = dynamic_cast<T*>(w)) return hit;
    if (T* deeper = findChild<T>(w)) return deeper;
  }
  return nullptr;
}

// Lays out the block askDriveInUse is given: a 32-bit count, then for each process its 32-bit id
// and its names in UTF-16, each ended by a zero unit, with one more zero unit closing the list.
// All numbers are little endian. One process with the single name "a" takes 4 + 4 + 2 + 2 + 2 = 14
// bytes. An empty name would read as the end of its list.
std::vector<uint8_t> openFiles(const std::vector<std::pair<uint32_t, std::vector<std::u16string>>>& processes) {
  std::vector<uint8_t> out(4);
  le::put32(out.data(), static_cast<uint32_t>(processes.size()));
  auto unit = [&](char16_t c) {
    out.resize(out.size() + 2);
    le::put16(out.data() + out.size() - 2, c);
  };
  for (const auto& [pid, names] : processes) {
    out.resize(out.size() + 4);
    le::put32(out.data() + out.size() - 4, pid);
    for (const auto& n : names) {
      for (char16_t c : n) unit(c);
      unit(0);
    }
    unit(0);
  }
  return out;
}

class DriveInUse : public ::testing::Test {
 protected:
  // The disk and its volume must be registered before create(), which starts the engine session
  // over them.
  static void SetUpTestSuite() {
    // The stand-in gives an NT computer's letters: only the one set below.
    flavour_.emplace("nt");
    stvtest::start_x_display();
    stvtest::install_ui_catalogue();
    scratch = new stvtest::TempDir;
    ::setenv("HOME", scratch->path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", scratch->path().c_str(), 1);
    diskPath = scratch->file("e.img");
    stvtest::DiskImage disk = stvtest::make_disk(diskPath, 16 << 20, {{.size = 8192, .type = 0x06}});
    stvtest::set_disks({diskPath});
    fryzo::set_volume(diskPath, disk.partition(1).start, {.letter = 'E', .mounted = true});
    theApp = new QuestionApp;
    // Static, so the argument count and strings outlive this function if the toolkit keeps
    // pointers to them.
    static int argc = 1;
    static char name[] = "app_window_test";
    static char* argv[] = {name, nullptr};
    theApp->init(argc, argv);
    theApp->create();  // starts the engine session over the image
  }

  // Asks the question on a worker while this thread runs the GUI; `driver`
  // runs on a third thread.
  static uint8_t ask(const std::vector<uint8_t>& block, bool dismount, const std::function<void()>& driver) {
    // Until the worker stores an answer this stays -1, which the cast below turns into 255, a
    // value no test expects.
    std::atomic<int> answer{-1};
    stvtest::drive_gui(*theApp, driver, [&] {
      // An empty vector goes in as a null pointer with size 0, which is a different input from
      // openFiles({}), a block of four zero bytes.
      answer = theApp->askDriveInUse(kPartition, dismount, block.empty() ? nullptr : block.data(),
                                     static_cast<uint32_t>(block.size()));
    });
    return static_cast<uint8_t>(answer.load());
  }

  // The first partition read from a disk.
  static constexpr uint32_t kPartition = 219;
  static inline std::optional<stvtest::WindowsFlavour> flavour_;
};

// The input is unsorted on purpose: the higher id comes first, and z.txt is named twice around
// a.txt. Both ids lie above 2147483647, so they fit only an unsigned 32-bit number.
TEST_F(DriveInUse, MoreListsTheProgramsAndDismountAnswersSix) {
  const std::vector<uint8_t> block = openFiles({{4000000002u, {u"E:\\z.txt", u"E:\\a.txt", u"E:\\z.txt"}},
                                                {4000000001u, {u"E:\\\u0100.doc"}}});
  int buttons = 0;
  std::vector<std::string> rows;
  std::vector<std::vector<std::string>> files;
  const uint8_t answer = ask(block, true, [&] {
    unsigned long box = stvtest::wait_for_window("^Warning!$");
    // A failed ASSERT leaves only this lambda; the checks after ask() still run.
    ASSERT_NE(box, 0u);
    theApp->callOnGuiThread([&] {
      if (FX::FXTopWindow* top = topWindow("Warning!")) {
        auto* question = dynamic_cast<FXKMessageBox*>(top);
        if (question != nullptr)
          for (FX::FXWindow* b = question->buttonBar()->getFirst(); b != nullptr; b = b->getNext()) ++buttons;
      }
    });
    shot("drive-in-use", box);
    stvtest::press_keys(box, "alt+m");
    unsigned long list = stvtest::wait_for_window("^Opened Files List$");
    ASSERT_NE(list, 0u);
    theApp->callOnGuiThread([&] {
      FX::FXTopWindow* top = topWindow("Opened Files List");
      auto* tree = top != nullptr ? findChild<FX::FXTreeList>(top) : nullptr;
      if (tree == nullptr) return;
      for (FX::FXTreeItem* item = tree->getFirstItem(); item != nullptr; item = item->getNext()) {
        rows.push_back(item->getText().text());
        // Grows in step with `rows`, so files[i] holds the children of rows[i].
        files.emplace_back();
        for (FX::FXTreeItem* f = item->getFirst(); f != nullptr; f = f->getNext())
          files.back().push_back(f->getText().text());
      }
    });
    shot("open-files", list);
    stvtest::press_keys(list, "alt+k");
    // The question is looked up again because its window may not have the same id after the list
    // closes.
    box = stvtest::wait_for_window("^Warning!$");
    ASSERT_NE(box, 0u) << "OK returns to the question";
    stvtest::press_keys(box, "alt+d");
  });
  EXPECT_EQ(answer, 6);
  EXPECT_EQ(theApp->driveLetterText.toUtf8(), "E");
  EXPECT_EQ(buttons, 4) << "Retry, Cancel, Dismount and More...";
  // Must stop the test on a mismatch, since the lines below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_LT(rows[0], rows[1]) << "programs sorted by their text";
  // The program with the lower id sorts first; its one file keeps U+0100.
  EXPECT_EQ(files[0], (std::vector<std::string>{"E:\\\u0100.doc"}));
  EXPECT_EQ(files[1], (std::vector<std::string>{"E:\\a.txt", "E:\\z.txt"})) << "sorted, each once";
}

// With a count of zero and dismount false, both optional buttons go, leaving two of the four seen
// in the test above.
TEST_F(DriveInUse, NoProgramsNoMoreButtonAndRetry) {
  int buttons = 0;
  const uint8_t answer = ask(openFiles({}), false, [&] {
    unsigned long box = stvtest::wait_for_window("^Warning!$");
    ASSERT_NE(box, 0u);
    theApp->callOnGuiThread([&] {
      if (auto* question = dynamic_cast<FXKMessageBox*>(topWindow("Warning!")))
        for (FX::FXWindow* b = question->buttonBar()->getFirst(); b != nullptr; b = b->getNext()) ++buttons;
    });
    stvtest::press_keys(box, "alt+r");
  });
  EXPECT_EQ(answer, 5);
  EXPECT_EQ(buttons, 2) << "Retry and Cancel only";
}

TEST_F(DriveInUse, ClosingTheQuestionGivesUp) {
  const uint8_t answer = ask({}, true, [&] {
    unsigned long box = stvtest::wait_for_window("^Warning!$");
    ASSERT_NE(box, 0u);
    // Closes the window as a window manager would, without pressing a button, so the answer comes
    // from the dialog's close handling.
    stvtest::send_wm_delete(box);
  });
  EXPECT_EQ(answer, 1);
}

}  // namespace
