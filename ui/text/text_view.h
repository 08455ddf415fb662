// text_view.h --- FXKTextView: a scrolling view of a catalogue text with its mark-up
//
// Bold and underlined spans, links, centred, right-aligned and justified
// paragraphs, indentation, tab points, no-break spans and a hot key. The view
// wraps to the width the layout gives it and asks for the height that needs.
#pragma once

#include <fx.h>

#include <memory>

#include "library/fxwstring.h"
#include "ui/text/markup_text.h"
#include "ui/text/text_layout.h"

// View options, beside the toolkit's layout and scroll-bar options.
constexpr FX::FXuint TEXTVIEW_BASECOLOR = 0x100000;  // dialog face colour as background
constexpr FX::FXuint TEXTVIEW_JUSTIFY = 0x200000;    // justified by default

class FXKTextView : public FX::FXScrollArea {
  FXDECLARE(FXKTextView)

 public:
  enum {
    ID_OPENLINK = FX::FXScrollArea::ID_LAST,  // data: the URL (const char16_t*)
    ID_HOTKEY,
    ID_PARENT_RELAYOUT,
    ID_LAST
  };

  FXKTextView(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
              FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0, FX::FXint width = 0,
              FX::FXint height = 0);
  ~FXKTextView() override;

  // Parses the mark-up and lays the text out again. False, with the previous
  // text kept, when a tag has no closing ">" or no line-break iterator exists.
  bool setText(const FXWString& text);
  const FXWString& plainText() const { return markup_.plainText(); }
  // The parsed text and the lines of the last layout (runs carry x and width).
  const MarkupText& markup() const { return markup_; }
  const std::vector<TextLine>& lines() const { return lines_; }
  void setTextColor(FX::FXColor colour);
  FX::FXColor getTextColor() const { return textColor_; }
  // Wraps again at the last wrap width.
  virtual void relayout();

  void create() override;
  void detach() override;
  void resize(FX::FXint w, FX::FXint h) override;
  void position(FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h) override;
  void layout() override;
  FX::FXint getDefaultWidth() override;
  FX::FXint getDefaultHeight() override;
  FX::FXint getHeightForWidth(FX::FXint width) override;
  FX::FXint getContentWidth() override;
  FX::FXint getContentHeight() override;
  bool canFocus() const override;

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onMotion(FX::FXObject*, FX::FXSelector, void*);
  long onLeftBtnPress(FX::FXObject*, FX::FXSelector, void*);
  long onCmdOpenLink(FX::FXObject*, FX::FXSelector, void*);
  long onKeyPress(FX::FXObject*, FX::FXSelector, void*);
  long onKeyRelease(FX::FXObject*, FX::FXSelector, void*);
  long onHotKeyPress(FX::FXObject*, FX::FXSelector, void*);
  long onHotKeyRelease(FX::FXObject*, FX::FXSelector, void*);
  long onFocusIn(FX::FXObject*, FX::FXSelector, void*);
  long onFocusOut(FX::FXObject*, FX::FXSelector, void*);
  long onChoreParentRelayout(FX::FXObject*, FX::FXSelector, void*);

  static constexpr FX::FXint kMargin = 4;

 protected:
  FXKTextView();

 private:
  class FontMeasure;
  void wrap(FX::FXint width);
  FX::FXint heightForLines(FX::FXint lines) const;
  void askParentAgainIfTaller();
  // The run under a point of the view, or -1.
  int32_t runAt(FX::FXint x, FX::FXint y) const;
  void registerHotKey();
  bool scrollKey(FX::FXEvent* event, bool press);

  FX::FXFont* normalFont_ = nullptr;
  FX::FXFont* boldFont_ = nullptr;
  FX::FXColor textColor_ = 0;
  FX::FXColor linkColor_ = 0;
  MarkupText markup_;
  std::vector<TextLine> lines_;
  FX::FXint contentWidth_ = 0;
  FX::FXint wrapWidth_ = 0;
  FX::FXHotKey hotKey_ = 0;
  // The height last given to the packer, which asks before it knows the
  // width: a view without a vertical bar that wraps to more or fewer lines
  // at its real width asks its parent to lay it out again.
  FX::FXint answeredHeight_ = -1;
};
