// window_fixture.cpp --- the per-process application and the driving helpers
#include "tests/ui/window_fixture.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/run.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/ui_catalogue.h"

namespace stvtest {

namespace {

FXKorvaneApp* theApp = nullptr;
FX::FXMainWindow* theMain = nullptr;
TempDir* theScratch = nullptr;

}  // namespace

void WindowTest::SetUpTestSuite() {
  if (theApp != nullptr) return;
  start_x_display();
  install_ui_catalogue();
  theScratch = new TempDir;
  // The toolkit keeps ~/.foxrc and the instance socket lives in the runtime
  // folder: both private to this process.
  ::setenv("HOME", theScratch->path().c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", theScratch->path().c_str(), 1);
  theApp = new FXKorvaneApp(u"Stavemark", u"Korvane", "STVTEST");
  static int argc = 1;
  static char name[] = "ui_window_test";
  static char* argv[] = {name, nullptr};
  theApp->init(argc, argv);
  theMain = new FX::FXMainWindow(theApp, "Stavemark test main", nullptr, nullptr, FX::DECOR_ALL, 0, 0, 400, 300);
  theApp->create();
  theMain->show(FX::PLACEMENT_SCREEN);
  theApp->runWhileEvents();
}

void WindowTest::TearDown() {
  // Leave nothing modal behind for the next case of this process, and no
  // window the server still lists after the case closed it.
  theApp->runWhileEvents();
  theApp->flush(true);
}

FXKorvaneApp* WindowTest::app() { return theApp; }
FX::FXMainWindow* WindowTest::mainWindow() { return theMain; }
TempDir* WindowTest::scratch() { return theScratch; }

bool WindowTest::waitUntil(const std::function<bool()>& ready) {
  return wait_while_working(ready, nullptr, std::chrono::milliseconds(25));
}

bool WindowTest::waitOnGui(const std::function<bool()>& ready) {
  return waitUntil([&] {
    bool met = false;
    onGui([&] { met = ready(); });
    return met;
  });
}

bool WindowTest::settle() {
  stvtest::caught_up(theMain->id());
  onGui([] {
    theApp->forceRefresh();
    theApp->repaint();
    theApp->flush(true);
  });
  const WindowBox screen = window_box(root_window());
  return !settled_pixels(theMain->id(), 0, 0, screen.width, screen.height).empty();
}

std::vector<unsigned long> WindowTest::settledPixels(FX::FXWindow* widget) {
  FX::FXint x = 0, y = 0, w = 0, h = 0;
  onGui([&] {
    widget->translateCoordinatesTo(x, y, theApp->getRootWindow(), 0, 0);
    w = widget->getWidth();
    h = widget->getHeight();
  });
  return settled_pixels(theMain->id(), x, y, w, h);
}

void WindowTest::outlastDoubleClick() {
  FX::FXuint clickSpeed = 0;
  onGui([&] { clickSpeed = theApp->getClickSpeed(); });
  // The toolkit pairs two presses by the server's times of them, which run
  // with the clock: once this much has passed, the next press stands alone.
  std::this_thread::sleep_for(std::chrono::milliseconds(clickSpeed + 50));
}

unsigned long WindowTest::waitForWindow(const std::string& title) {
  unsigned long id = 0;
  waitUntil([&] {
    RunResult r = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    if (r.ok() && !r.out.empty()) id = std::stoul(r.out);
    return id != 0;
  });
  return id;
}

void WindowTest::clickOn(FX::FXWindow* window, int button) {
  FX::FXint x = 0, y = 0;
  onGui([&] {
    window->translateCoordinatesTo(x, y, theApp->getRootWindow(), window->getWidth() / 2, window->getHeight() / 2);
  });
  stvtest::move_pointer(x, y);
  xdotool("click " + std::to_string(button));
}

void WindowTest::pressKeys(unsigned long window, const std::string& keys) {
  const std::string id = std::to_string(window);
  xdotool("windowfocus --sync " + id);
  xdotool("key --clearmodifiers " + keys);
}

std::string WindowTest::shoot(const std::string& name, unsigned long window) {
  const char* binary = std::getenv("STV_BINARY_DIR");
  std::string dir = std::string(binary != nullptr ? binary : "/tmp") + "/screenshots";
  ::mkdir(dir.c_str(), 0755);
  std::string path = dir + "/" + name + ".png";
  screenshot(path, window);
  return path;
}

}  // namespace stvtest

// The font libraries under the toolkit keep caches for the life of the
// process; their allocations are not ours to free.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\n";
}
