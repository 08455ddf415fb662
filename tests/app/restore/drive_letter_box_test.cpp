// drive_letter_box_test.cpp --- the drive-letter box over the engine's free letters, without a display
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/restore/drive_letter_box.h"
#include "engine/command/session.h"
#include "platform/fryzo/fryzo_control.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/headless_app.h"

namespace {

using namespace FX;

// Bit n = letter 'A' + n, as the disk library answers.
uint32_t lettersMask(const std::string& letters) {
  uint32_t mask = 0;
  for (char c : letters) mask |= 1u << (c - 'A');
  return mask;
}

class DriveLetterChoice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = stvtest::headless_app();
    window_ = new FXMainWindow(app_, "Letters");
  }
  void TearDown() override { endSession(); }
  void endSession() {
    session_.reset();
    fryzo::reset_settings();
  }
  // A session whose computer has exactly these free letters, current.
  void start(const std::string& letters) {
    fryzo::set_library({.free_letters = lettersMask(letters)});
    disk_ = stvtest::make_disk(dir_.file("disk.img"), 8 << 20, {{.size = 4096, .type = 0x83}});
    session_ = std::make_unique<sessiontest::Session>(std::vector<std::string>{disk_.path});
    engineCommand(6, 0);
  }
  // The item's combo box, made and filled as the letter page does; the
  // caller deletes it.
  static FXComboBox* filledBox(DriveLetterBox& item) {
    item.createWidget(window_, nullptr, 0);
    auto* box = dynamic_cast<FXComboBox*>(item.widget);
    if (box != nullptr) item.writeValue();
    return box;
  }
  static std::vector<std::string> entries(FXComboBox* box) {
    std::vector<std::string> out;
    for (FXint i = 0; i < box->getNumItems(); ++i) out.emplace_back(box->getItemText(i).text());
    return out;
  }

  static FXKorvaneApp* app_;
  static FXMainWindow* window_;
  stvtest::TempDir dir_;
  stvtest::DiskImage disk_;
  std::unique_ptr<sessiontest::Session> session_;
};

FXKorvaneApp* DriveLetterChoice::app_ = nullptr;
FXMainWindow* DriveLetterChoice::window_ = nullptr;

TEST_F(DriveLetterChoice, FreeLettersFromCOnAndTheLetterKeptWhenFree) {
  struct Case {
    const char* free;
    char letter;
    std::vector<std::string> entries;
    int32_t index;
    char chosen;
  };
  const std::vector<Case> cases = {
      {"DFY", 'F', {"D:", "F:", "Y:"}, 1, 'F'},
      {"DFY", 'C', {"D:", "F:", "Y:"}, 0, 'D'},  // a letter in use gives way to the first free one
      {"ABCE", 'E', {"C:", "E:"}, 1, 'E'},        // A: and B: are never offered
      {"", 'K', {}, 0, 'K'},                      // no free letter: empty, the letter kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.free);
    start(c.free);
    char letter = c.letter;
    DriveLetterBox item(&letter);
    FXComboBox* box = filledBox(item);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(entries(box), c.entries);
    EXPECT_EQ(item.index, c.index);
    EXPECT_EQ(letter, c.chosen);
    EXPECT_FALSE(item.readValue()) << "nothing changed yet";
    if (box->getNumItems() > 1) {
      // The user picks another entry.
      const FXint other = item.index == 0 ? box->getNumItems() - 1 : 0;
      box->setCurrentItem(other);
      EXPECT_TRUE(item.readValue());
      EXPECT_EQ(letter, c.entries[static_cast<size_t>(other)][0]);
      EXPECT_EQ(item.index, other);
    }
    delete box;
    endSession();
  }
}

// The drives of the system's drive map are in use whatever the disk library
// answers: the box offers neither them nor the host's Z:, and the letter
// proposed is the first one free in both.
TEST_F(DriveLetterChoice, DriveMapLettersAreNotOffered) {
  struct Case {
    const char* drives;
    std::vector<std::string> entries;
    char chosen;
  };
  const std::string folder = dir_.path();
  const std::vector<Case> cases = {
      {"C=FOLDER,fixed;D=FOLDER,fixed", {"E:", "F:"}, 'E'},
      {"E=FOLDER,removable", {"C:", "D:", "F:"}, 'C'},
      {"C=FOLDER;D=FOLDER;E=FOLDER;F=FOLDER", {}, 'C'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drives);
    std::string drives = c.drives;
    for (size_t at; (at = drives.find("FOLDER")) != std::string::npos;) drives.replace(at, 6, folder);
    setenv("STAVEMARK_DRIVES", drives.c_str(), 1);
    start("CDEFZ");
    char letter = 'C';
    DriveLetterBox item(&letter);
    FXComboBox* box = filledBox(item);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(entries(box), c.entries);
    EXPECT_EQ(letter, c.chosen);
    delete box;
    endSession();
  }
  unsetenv("STAVEMARK_DRIVES");
}

}  // namespace
