// skin.h --- FXKSkin: the look that paints the system's widgets from its pictures
//
// All skins of a process share one picture set; the first skin loads it and
// the last one to go frees it. A hook whose picture is missing (or of the
// wrong size) answers false, and the widget keeps the toolkit's drawing.
#pragma once

#include <memory>

#include "ui/look/look.h"
#include "ui/look/skin_pictures.h"

class FXKSkin : public FXKLook {
 public:
  explicit FXKSkin(FX::FXApp* app);
  ~FXKSkin() override;

  void create() override;
  void destroy() override;
  bool getColor(FX::FXColor& out, int index) override;
  bool drawButton(FX::FXDC& dc, const FX::FXRectangle& exposed, FXKButton* button) override;
  bool drawHeader(FX::FXDC& dc, const FX::FXRectangle& exposed, FXKHeader* header) override;
  bool getCheckSize(int& size, int kind) override;
  bool drawCheck(FX::FXDC& dc, FXKBoxLabel* box, int kind, int checkState) override;
  bool getScrollbarSize(int& size) override;
  bool drawScrollbar(FX::FXDC& dc, FXKScrollBar* bar, FX::FXuint pressedParts, int thumbSize, int thumbPos) override;
  bool drawDragCorner(FX::FXDC& dc, FX::FXDragCorner* corner) override;
  bool drawProgressBar(FX::FXDC& dc, FXKProgressBar* bar) override;
  bool progressChanged(FXKProgressBar* bar, FX::FXuint value, FX::FXuint old) override;
  bool drawTextFieldFrame(FX::FXDC& dc, const FX::FXRectangle& frame, FX::FXTextField* field) override;
  bool drawMenuButton(FX::FXDC& dc, FX::FXMenuButton* button) override;
  bool drawFieldFrame(FX::FXDC& dc, FX::FXWindow* widget) override;
  bool drawSlider(FX::FXDC& dc, const FX::FXRectangle& exposed, FXKSlider* slider) override;
  bool repaintOnHover(FXKHoverKind) override { return true; }

  // The shared pictures (valid while a skin lives).
  const SkinPictureSet& pictures() const { return *pictures_; }

  // Push-button state row: pressed 2 (even when disabled), disabled 3, hot 1,
  // default 4, normal 0.
  static int buttonState(FXKButton* button);

  // The skin's line colour (blue-grey).
  static constexpr FX::FXColor kLineColor = 0xFFB99D7F;

 private:
  FX::FXApp* app_;
  std::shared_ptr<SkinPictureSet> pictures_;
};

// The chunks of a horizontal progress bar: `frameWidth` the frame picture's
// width (corner c = half of it), `chunkWidth` the chunk picture's width.
struct ProgressChunks {
  int corner = 0;  // c
  int inner = 0;   // w = bar width - 2c
  int fit = 0;     // n: chunks that fit, 0 when w < chunk width
  // Chunks drawn for `progress` of `total` (0 with a total of 0).
  int drawn(FX::FXuint progress, FX::FXuint total) const;
  // Right end of chunk i (1-based) from the inner start; chunk i spans
  // [end(i - 1), end(i)).
  int end(int i) const { return fit > 0 ? static_cast<int>(int64_t(i) * inner / fit) : 0; }
};
ProgressChunks progressChunks(int barWidth, int frameWidth, int chunkWidth);

// True while the pointer is over `widget`: the skin paints it hot.
bool isHot(FX::FXWindow* widget);
