// progress_window.cpp --- fx_dialog and the build's current window
#include "builder/app/progress_window.h"

#include <algorithm>

#include "builder/app/builder_app.h"
#include "builder/app/builder_titles.h"
#include "library/fxwstring_fox.h"
#include "ui/look/progress_bar.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

// Shows one status or progress window while a build runs on the GUI thread, and pumps the
// toolkit's events by hand so that it keeps repainting. Opening goes through open_window, which
// replaces the current window, and show_window, which maps and paints the new one. Updates change
// the label or the bar and then call process_events. The file-level pointers are cleared together
// on closing, and bar_ stays null for a status window.
FXIMPLEMENT(fx_dialog, FXTopWindow, nullptr, 0)

fx_dialog::fx_dialog(FXWindow* owner, const FXWString& title)
    : FXTopWindow(owner, toFXString(title), nullptr, nullptr, DECOR_TITLE | DECOR_BORDER | DECOR_STRETCHABLE, 0, 0,
                  kWidth, kHeight, 20, 20, 10, 10, 0, 0) {}

fx_dialog::fx_dialog(FXApp* app, const FXWString& title)
    : FXTopWindow(app, toFXString(title), nullptr, nullptr, DECOR_TITLE | DECOR_BORDER | DECOR_STRETCHABLE, 0, 0,
                  kWidth, kHeight, 20, 20, 10, 10, 0, 0) {}

namespace {

constexpr uint32_t kCopyingFile = 220;

fx_dialog* window_ = nullptr;
FXLabel* text_ = nullptr;
FXKProgressBar* bar_ = nullptr;
FXWindow* fallback_ = nullptr;

// Repaints the open window; while setup's wizard stays on screen, input goes
// only to the build's window.
void process_events() {
  FXApp* app = FXApp::instance();
  if (app == nullptr) return;
  if (window_ != nullptr && builder_app != nullptr && builder_app->started_by_setup) {
    app->runModalWhileEvents(window_);
  } else {
    app->runWhileEvents();
  }
  app->flush();
}

void open_window(const FXWString& title, const FXWString& text, FXuint labelOptions) {
  // Must come before dialog_owner(), which could otherwise choose the window about to be deleted
  // as owner. It also nulls bar_, so advance_progress has no stale bar once a status window
  // follows a progress window.
  close_progress_window();
  FXWindow* owner = dialog_owner();
  window_ = owner != nullptr ? new fx_dialog(owner, title) : new fx_dialog(FXApp::instance(), title);
  text_ = new FXLabel(window_, toFXString(text), nullptr, labelOptions, 0, 0, 0, 0, 2, 2, 2, 2);
}

void show_window() {
  window_->create();
  window_->show(PLACEMENT_SCREEN);
  // The build runs on this thread next and takes no events until it ends: the
  // window must be mapped and painted now, or it stays black all along.
  FXApp* app = FXApp::instance();
  window_->layout();
  app->flush(true);
  process_events();
  app->repaint();
  app->flush(true);
}

}  // namespace

FXWindow* dialog_owner() {
  FXWindow* start = FXApp::instance() != nullptr ? FXApp::instance()->getActiveWindow() : nullptr;
  if (start == nullptr) start = window_;
  if (start == nullptr) start = fallback_;
  if (start == nullptr) return nullptr;
  // With a box owned by the build's window, itself owned by the wizard, the climb ends at the
  // wizard.
  FXWindow* top = start;
  while (top->getOwner() != nullptr && top->getOwner()->getShell() == top->getOwner()) top = top->getOwner();
  return top;
}

void set_dialog_fallback(FXWindow* window) { fallback_ = window; }

void open_progress_window(const FXWString& title, uint32_t total) {
  open_window(title, FXWString(u" "), fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X));
  bar_ = new FXKProgressBar(window_, nullptr, 0, fxOptions(FRAME_SUNKEN, LAYOUT_FIX_HEIGHT, LAYOUT_FILL_X), 0, 0, 0, 20,
                            2, 2, 2, 2);
  bar_->setTotal(total);
  show_window();
}

void open_status_window(const FXWString& title, const FXWString& text) {
  open_window(title, text, fxOptions(JUSTIFY_LEFT, LAYOUT_FILL_X, LAYOUT_CENTER_Y));
  show_window();
}

void advance_progress(uint64_t bytes) {
  if (bar_ != nullptr) {
    // Added in 64 bits and capped before narrowing: at 900 of 1000, advancing by 300 gives 1000.
    uint64_t value = std::min<uint64_t>(uint64_t(bar_->getProgress()) + bytes, bar_->getTotal());
    bar_->setProgress(static_cast<FXuint>(value));
  }
  process_events();
}

void show_copying_file(const FXWString& name) {
  if (text_ != nullptr) text_->setText(toFXString(builder_message(kCopyingFile, name)));
  process_events();
}

void focus_progress_window() {
  if (window_ != nullptr) window_->setFocus();
}

void close_progress_window() {
  if (window_ != nullptr) {
    // The pointers are nulled before the window goes, so a handler run by process_events finds no
    // window, and the pump takes its non-modal branch.
    fx_dialog* closing = window_;
    window_ = nullptr;
    text_ = nullptr;
    bar_ = nullptr;
    closing->destroy();
    delete closing;
    process_events();
  }
  window_ = nullptr;
  text_ = nullptr;
  bar_ = nullptr;
}

fx_dialog* progress_window() { return window_; }
FXLabel* progress_text() { return text_; }
FXKProgressBar* progress_bar() { return bar_; }
