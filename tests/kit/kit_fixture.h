// kit_fixture.h --- stvkit as a user meets it: a program folder, its drives, a display, a setup peer
//
// The program runs as a process of its own on the test's Xvfb; the test
// acts as the user with xdotool and watches what it can see from outside:
// windows (by title and size), files, the recorded calls, the exit code.
// Message boxes are told apart by their size against the same box built in
// this process over the builder's catalogue.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "library/fxwstring.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x/wizard_window.h"

namespace FX {
class FXApp;
}

namespace kittest {

std::string Slurp(const std::string& path);
void Spit(const std::string& path, const std::string& bytes);
std::string Pattern(size_t n, unsigned seed);

// The application of this test process on the test display, over the
// builder's catalogue (made on first use).
FX::FXApp* ReferenceApp();
// Message `id` of the builder's catalogue with {0} = argument.
FXWString Text(uint32_t id, const std::string& argument = "");
// The size a box of this kind, text and buttons has on the display.
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size& o) const { return width == o.width && height == o.height; }
};
Size BoxSize(uint8_t kind, const FXWString& text, uint32_t buttons, const FXWString& title = FXWString());

// A running stvkit.
class Kit {
 public:
  Kit() = default;
  ~Kit();
  pid_t pid = -1;
  // Waits for the end; the exit code (128 + n after signal n). A program
  // that does not end (it stands still, or works past the bound of
  // stvtest::wait_while_working) fails the case and is killed: -1.
  int Wait();
  // False once it has ended (its exit code kept for Wait).
  bool Running();
  void Kill();

 private:
  int code_ = -1;
};

// Asks `done` until it holds, while the programs work (see
// stvtest::wait_while_working).
bool Eventually(const std::function<bool()>& done);

// One test's world: the program folder (program, resource archive with the
// rescue stand-ins, loose rescue files), settings and runtime folders, the
// drives file, the recorder folder in the registry.
class KitWorld {
 public:
  KitWorld();
  ~KitWorld();

  std::string programDir() const { return dir_.file("program"); }
  std::string home() const { return std::getenv("STAVEMARK_HOME"); }
  std::string runtime() const { return dir_.file("run"); }
  std::string recorderState() const { return dir_.file("recorder"); }
  std::string drivesFile() const { return dir_.file("drives"); }
  std::string scratch(const std::string& name) const { return dir_.file(name); }

  // Drive A: as a removable drive over `folder` with a 1.44 MB mkfs.fat
  // device image; `options` go between the kind and the device.
  std::string disketteFolder(int n) const { return dir_.file("a" + std::to_string(n)); }
  std::string disketteImage(int n) const { return dir_.file("a" + std::to_string(n) + ".img"); }
  void MakeDiskette(int n) const;
  void InsertDiskette(int n, const std::string& options = "quota=1457664");
  int diskette() const { return diskette_; }
  // Writes the drives file: the diskette drive (when one is in) and `extra` entries.
  void WriteDrives();
  std::string extraDrives;
  std::string disketteOptions;

  // The recorder program registered (or not) under the maker's key.
  void RegisterRecorder(bool on);

  // Starts the program with these arguments (from `program`, default the folder's own).
  Kit Start(const std::vector<std::string>& arguments = {}, const std::string& program = "");

  // Lines recorded by the restart and format stand-ins.
  std::vector<std::string> RecordedCalls() const;

 private:
  stvtest::TempDir dir_;
  int diskette_ = 0;
};

// Top-level windows titled `title` (exactly), visible, newest last.
std::vector<unsigned long> Windows(const std::string& title);
// Waits until a visible window titled `title` shows whose size is `size`
// (any size when 0 x 0), as Eventually; its id, or 0 if none came.
unsigned long WaitForWindow(const std::string& title, Size size = {});
Size SizeOf(unsigned long window);
// Gives the window the keyboard focus and types the keys (xdotool names).
void Keys(unsigned long window, const std::string& keys);
// Moves a top-level window to the screen's top left corner, as a user drags
// a box aside to see what is under it.
void MoveAside(unsigned long window);
// Clicks at x, y inside the window.
void Click(unsigned long window, int x, int y);
// The wizard's buttons (its size and layout are fixed), clicked once on,
// for what is not a page (a box, a build, the end); false (the case has
// failed with a screenshot) when the button stayed off.
[[nodiscard]] inline bool Next(unsigned long wizard) {
  return stvtest::press(wizard, stvtest::kWizardNextX, stvtest::kWizardButtonY, "next");
}
[[nodiscard]] inline bool Back(unsigned long wizard) {
  return stvtest::press(wizard, stvtest::kWizardBackX, stvtest::kWizardButtonY, "back");
}
// Next clicked once on, and the next page waited for (laid out and still);
// false (the case has failed with a screenshot) when none came.
[[nodiscard]] inline bool NextPage(unsigned long wizard, const std::string& what = "next") {
  return stvtest::turn_page(wizard, stvtest::kWizardNextX, stvtest::kWizardButtonY, what);
}
// Waits for a box titled `title` of the given reference size and answers
// it with `keys`; false when none came.
bool Answer(const std::string& title, Size size, const std::string& keys, std::string* shot = nullptr);
std::string Shoot(const std::string& name, unsigned long window = 0);
// Share of pure black in a saved picture (1 when there is none): a window
// that is mapped but not yet painted shows black all over.
double BlackShare(const std::string& png);
// Shoots a visible window titled `title` of `size` once it shows what it
// draws: windows that come and go, or are caught between being mapped and
// painted, are shot again. The picture's path, or "" if none came (as
// Eventually).
std::string ShootPainted(const std::string& name, const std::string& title, Size size);

// The builder's window titles (UTF-8).
std::string BuilderTitle();
std::string SetupTitle();

// A stand-in for the product's setup program: it listens on setup's
// instance channel in `runtime`, records every request and answers with
// `answerWindow` (or misbehaves as told).
class SetupPeer {
 public:
  enum class Mode { Answer, Garbage, Silent, OtherUser };
  SetupPeer(const std::string& runtime, Mode mode, uint32_t answerWindow);
  ~SetupPeer();
  struct Request {
    char kind;
    uint32_t message, wParam, lParam;
  };
  std::vector<Request> Requests();

 private:
  void Serve();
  std::string path_;
  Mode mode_;
  uint32_t answer_;
  int listen_ = -1;
  pid_t other_ = -1;
  std::thread thread_;
  std::mutex lock_;
  std::vector<Request> requests_;
  bool stop_ = false;
};

// A top-level window of this process, unmapped and marked iconic as a
// window manager would mark a minimised window.
class IconicWindow {
 public:
  IconicWindow();
  ~IconicWindow();
  unsigned long id() const { return id_; }
  // A window inside it: no top-level window.
  unsigned long child() const { return child_; }
  bool Viewable() const;
  // Whether it is the topmost child of the root window.
  bool OnTop() const;

 private:
  void* display_ = nullptr;
  unsigned long id_ = 0;
  unsigned long child_ = 0;
};

}  // namespace kittest
