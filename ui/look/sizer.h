// sizer.h --- FXKSizer: a horizontal slider that shows how a total splits at its head
//
// Left of the head the groove is filled in the left colour with the left
// text, right of it in the right colour with the right text; each text is
// its pattern filled with that side's share of the total. The class can be
// made by name through the toolkit's meta-class list.
#pragma once

#include <fx.h>

#include <string>

#include "ui/toolkit/fx_options.h"

class FXKSizer : public FX::FXSlider {
  FXDECLARE(FXKSizer)

 public:
  FXKSizer(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
           FX::FXuint options = fxOptions(FX::SLIDER_NORMAL, FX::LAYOUT_FILL_X), FX::FXint x = 0, FX::FXint y = 0,
           FX::FXint w = 0, FX::FXint h = 0);

  // The slider's own value setting, then updateTexts.
  virtual void setValue(FX::FXint value);
  // Recomputes the shares; repaints when the left share changed.
  virtual void updateTexts(FX::FXint value);

  void setTotal(FX::FXint total) { total_ = total; }
  FX::FXint getTotal() const { return total_; }
  void setColors(FX::FXColor left, FX::FXColor right);
  void setPatterns(const std::string& left, const std::string& right);
  const std::string& leftText() const { return leftText_; }
  const std::string& rightText() const { return rightText_; }
  FX::FXint shownShare() const { return shownShare_; }

  FX::FXint getDefaultHeight() override;

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  // Input the toolkit turns into head moves; the texts follow.
  long onInput(FX::FXObject*, FX::FXSelector, void*);
  long onCmdSetValue(FX::FXObject*, FX::FXSelector, void*);
  long onCmdSetIntValue(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKSizer();

 private:
  FX::FXFont* textFont() const;

  FX::FXFont* font_ = nullptr;
  FX::FXint total_ = 100;
  FX::FXColor leftColor_ = FXRGB(0, 0, 255);
  FX::FXColor rightColor_ = FXRGB(255, 255, 255);
  // The last left share; starts outside any share so that the first value draws its texts.
  FX::FXint shownShare_ = -1;
  std::string leftPattern_ = "%d%%";
  std::string rightPattern_ = "%d%%";
  std::string leftText_;
  std::string rightText_;
};
