// look.h --- FXKLook: the questions the system's widgets ask before they draw
//
// Every skinned widget asks its application's look first and falls back to
// the toolkit's drawing when the answer is false. The plain look answers no to
// every drawing question, so on its displays everything keeps the toolkit's
// appearance; FXKSkin (skin.h) answers from pictures. Widgets the toolkit
// builds inside its own composites never ask.
#pragma once

#include <fx.h>

class FXKButton;
class FXKHeader;
class FXKProgressBar;
class FXKSlider;
class FXKScrollBar;
class FXKBoxLabel;

// Widget kinds for repaintOnHover.
enum class FXKHoverKind { PushButton, RadioButton, CheckButton, MenuButton, ScrollBar };

// Box kinds of getCheckSize and drawCheck.
constexpr int CHECK_KIND_RADIO = 0;
constexpr int CHECK_KIND_CHECK = 1;

class FXKLook {
 public:
  virtual ~FXKLook() = default;

  // Asked once by the application's create and destroy.
  virtual void create() {}
  virtual void destroy() {}

  // Index 8 is the packers' border colour.
  virtual bool getColor(FX::FXColor& /*out*/, int /*index*/) { return false; }

  virtual bool drawButton(FX::FXDC&, const FX::FXRectangle& /*exposed*/, FXKButton*) { return false; }
  virtual bool drawHeader(FX::FXDC&, const FX::FXRectangle& /*exposed*/, FXKHeader*) { return false; }
  // The radio or check box's side; without an answer the box stays 13.
  virtual bool getCheckSize(int& /*size*/, int /*kind*/) { return false; }
  virtual bool drawCheck(FX::FXDC&, FXKBoxLabel*, int /*kind*/, int /*checkState*/) { return false; }
  virtual bool getScrollbarSize(int& size) {
    size = 15;
    return true;
  }
  // Pressed-part bits: see SCROLL_PART_* in scroll_bar.h.
  virtual bool drawScrollbar(FX::FXDC&, FXKScrollBar*, FX::FXuint /*pressedParts*/, int /*thumbSize*/,
                             int /*thumbPos*/) {
    return false;
  }
  virtual bool drawDragCorner(FX::FXDC&, FX::FXDragCorner*) { return false; }
  virtual bool drawProgressBar(FX::FXDC&, FXKProgressBar*) { return false; }
  // Asked after clamping and only when the value changes; true means the
  // look stored the value and repainted what it needed.
  virtual bool progressChanged(FXKProgressBar*, FX::FXuint /*value*/, FX::FXuint /*old*/) { return false; }
  virtual bool drawTextFieldFrame(FX::FXDC&, const FX::FXRectangle& /*frame*/, FX::FXTextField*) { return false; }
  virtual bool drawMenuButton(FX::FXDC&, FX::FXMenuButton*) { return false; }
  virtual bool drawFieldFrame(FX::FXDC&, FX::FXWindow*) { return false; }
  virtual bool drawSlider(FX::FXDC&, const FX::FXRectangle& /*exposed*/, FXKSlider*) { return false; }
  virtual bool drawFrame(FX::FXDC&, const FX::FXRectangle& /*frame*/) { return false; }
  virtual bool repaintOnHover(FXKHoverKind) { return false; }
};

// The look of `app` (an FXKorvaneApp that has opened its display), else null.
FXKLook* lookOf(FX::FXApp* app);

// The look for a display of `depth` bits per pixel: the plain look below 9.
bool skinFitsDepth(FX::FXuint depth);
