// progress_window.h --- the one status or progress window of a build
//
// The builds run on the GUI thread: after every change the toolkit processes
// its pending events and the display is flushed, so the window repaints
// while the build goes on. At most one window is open at a time.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"

class FXKProgressBar;

// A small top-level window: title bar and border, no close or minimise box.
class fx_dialog : public FX::FXTopWindow {
  FXDECLARE(fx_dialog)

 public:
  static constexpr FX::FXint kWidth = 350;
  static constexpr FX::FXint kHeight = 60;

  fx_dialog(FX::FXWindow* owner, const FXWString& title);
  // Without an owner window.
  fx_dialog(FX::FXApp* app, const FXWString& title);

 protected:
  fx_dialog() = default;
};

// The owner of the builder's windows and boxes: the outermost top-level
// window above the application's active one (else above the open build
// window, else the main window given to set_dialog_fallback).
FX::FXWindow* dialog_owner();
void set_dialog_fallback(FX::FXWindow* window);

void open_progress_window(const FXWString& title, uint32_t total);
void open_status_window(const FXWString& title, const FXWString& text);
// Adds to the bar (which stays at its total once reached).
void advance_progress(uint64_t bytes);
// "Copying file: {0}" in the open window's line.
void show_copying_file(const FXWString& name);
void focus_progress_window();
// Nothing when no window is open.
void close_progress_window();

// The open window, its line and its bar (null when none).
fx_dialog* progress_window();
FX::FXLabel* progress_text();
FXKProgressBar* progress_bar();
