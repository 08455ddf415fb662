// text_view.cpp --- FXKTextView: drawing, sizing and interaction of the mark-up view
//
// Notes: the toolkit's fonts take UTF-8, so every piece is measured and drawn
// through toFXString. Lines are all as high as the normal font, bold text
// included, so that a bold span never moves the lines below it.
#include "ui/text/text_view.h"

#include <algorithm>
#include <climits>
#include <string>

#include <fxkeys.h>
#include <unicode/utf16.h>

#include "library/fxwstring_fox.h"
#include "platform/win32/shell_execute.h"
#include "ui/app/korvane_app.h"
#include "ui/look/scroll_bar.h"

using namespace FX;

namespace {
// Characters measured and drawn at a time.
constexpr int32_t kDrawSlice = 256;
}  // namespace

namespace FX {
// Declared only as a friend of the accelerator table.
FXHotKey parseHotKey(const FXString& string);
}  // namespace FX

FXDEFMAP(FXKTextView) FXKTextViewMap[] = {
    FXMAPFUNC(SEL_PAINT, 0, FXKTextView::onPaint),
    FXMAPFUNC(SEL_MOTION, 0, FXKTextView::onMotion),
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, FXKTextView::onLeftBtnPress),
    FXMAPFUNC(SEL_COMMAND, FXKTextView::ID_OPENLINK, FXKTextView::onCmdOpenLink),
    FXMAPFUNC(SEL_KEYPRESS, 0, FXKTextView::onKeyPress),
    FXMAPFUNC(SEL_KEYRELEASE, 0, FXKTextView::onKeyRelease),
    FXMAPFUNC(SEL_KEYPRESS, FXKTextView::ID_HOTKEY, FXKTextView::onHotKeyPress),
    FXMAPFUNC(SEL_KEYRELEASE, FXKTextView::ID_HOTKEY, FXKTextView::onHotKeyRelease),
    FXMAPFUNC(SEL_FOCUSIN, 0, FXKTextView::onFocusIn),
    FXMAPFUNC(SEL_FOCUSOUT, 0, FXKTextView::onFocusOut),
    FXMAPFUNC(SEL_CHORE, FXKTextView::ID_PARENT_RELAYOUT, FXKTextView::onChoreParentRelayout),
};
FXIMPLEMENT(FXKTextView, FXScrollArea, FXKTextViewMap, ARRAYNUMBER(FXKTextViewMap))

class FXKTextView::FontMeasure : public TextMeasure {
 public:
  FontMeasure(FXFont* normal, FXFont* bold) : normal_(normal), bold_(bold) {}
  int32_t width(const char16_t* text, int32_t length, bool bold) const override {
    FXString utf8 = toFXString(FXWString(text, length));
    return (bold ? bold_ : normal_)->getTextWidth(utf8);
  }

 private:
  FXFont* normal_;
  FXFont* bold_;
};

namespace {

constexpr FXColor kLinkColour = FXRGB(0, 0, 255);

FXFont* boldFontFor(FXApp* app) {
  FXKorvaneApp* k = FXKorvaneApp::of(app);
  return k != nullptr ? k->getBoldFont() : app->getNormalFont();
}

icu::BreakIterator* lineBreaksFor(FXApp* app) {
  FXKorvaneApp* k = FXKorvaneApp::of(app);
  return k != nullptr ? k->lineBreaks() : nullptr;
}

}  // namespace

FXKTextView::FXKTextView() : markup_(static_cast<int32_t>(kLinkColour), false) {}

FXKTextView::FXKTextView(FXComposite* parent, FXObject* target, FXSelector selector, FXuint options, FXint x,
                         FXint y, FXint width, FXint height)
    : FXScrollArea(parent, options, x, y, width, height),
      markup_(static_cast<int32_t>(kLinkColour), (options & TEXTVIEW_JUSTIFY) != 0) {
  useSkinnedScrollBars(this, horizontal, vertical);
  this->target = target;
  message = selector;
  flags |= FLAG_ENABLED;
  normalFont_ = getApp()->getNormalFont();
  boldFont_ = boldFontFor(getApp());
  textColor_ = getApp()->getForeColor();
  linkColor_ = kLinkColour;
  backColor = (options & TEXTVIEW_BASECOLOR) != 0 ? getApp()->getBaseColor() : getApp()->getBackColor();
}

FXKTextView::~FXKTextView() {
  getApp()->removeChore(this, ID_PARENT_RELAYOUT);
  if (hotKey_ != 0) {
    if (FXAccelTable* table = getShell()->getAccelTable()) table->removeAccel(hotKey_);
  }
}

void FXKTextView::create() {
  FXScrollArea::create();
  normalFont_->create();
  boldFont_->create();
}

void FXKTextView::detach() {
  FXScrollArea::detach();
  normalFont_->detach();
  boldFont_->detach();
}

bool FXKTextView::setText(const FXWString& text) {
  if (!markup_.parse(text, lineBreaksFor(getApp()))) return false;
  // Lay the new text out at once at the present width, so that a repaint
  // that comes before the next layout draws it rather than nothing.
  if (wrapWidth_ != 0) {
    wrap(wrapWidth_);
  } else {
    lines_.clear();
  }
  registerHotKey();
  flags |= FLAG_DIRTY;
  recalc();
  update();
  return true;
}

void FXKTextView::setTextColor(FXColor colour) {
  textColor_ = colour;
  update();
}

void FXKTextView::registerHotKey() {
  char16_t key = markup_.hotKey();
  FXAccelTable* table = nullptr;
  for (FXWindow* w = this; w != nullptr && table == nullptr; w = w->getParent()) {
    if (auto* shell = dynamic_cast<FXTopWindow*>(w)) table = shell->getAccelTable();
  }
  if (table == nullptr) return;
  if (hotKey_ != 0) table->removeAccel(hotKey_);
  hotKey_ = 0;
  if (key == 0) return;
  FXString utf8 = toFXString(FXWString(key));
  FXHotKey hot = parseHotKey("&" + utf8);
  if (hot == 0) return;
  table->removeAccel(hot);
  table->addAccel(hot, this, FXSEL(SEL_KEYPRESS, ID_HOTKEY), FXSEL(SEL_KEYRELEASE, ID_HOTKEY));
  hotKey_ = hot;
}

void FXKTextView::wrap(FXint width) {
  FontMeasure measure(normalFont_, boldFont_);
  TextLayoutResult result = wrapLines(markup_, measure, width, kMargin);
  lines_ = std::move(result.lines);
  contentWidth_ = result.contentWidth;
  wrapWidth_ = width;
  flags &= ~FLAG_DIRTY;
}

void FXKTextView::relayout() { wrap(wrapWidth_); }

FXint FXKTextView::heightForLines(FXint lines) const {
  return normalFont_->getFontHeight() * lines + 2 * kMargin;
}

FXint FXKTextView::getDefaultWidth() {
  const FXint saved = wrapWidth_;
  const bool dirty = (flags & FLAG_DIRTY) != 0;
  wrap(INT_MAX - 2 * kMargin);
  const FXint answer = contentWidth_ + 2 * kMargin;
  // Put the layout back as it was: a size query must not mark the view for
  // layout, or the toolkit's idle layout would ask again without end.
  if (saved != 0) wrap(saved);
  wrapWidth_ = saved;
  if (dirty) flags |= FLAG_DIRTY;
  return answer;
}

FXint FXKTextView::getHeightForWidth(FXint width) {
  FXint textWidth = width - 2 * kMargin;
  // A size query leaves a pending layout pending: a new text at an unchanged
  // size is wrapped to the view's width only by that layout.
  const bool dirty = (flags & FLAG_DIRTY) != 0;
  if (textWidth != wrapWidth_ || dirty) wrap(textWidth);
  if (dirty) flags |= FLAG_DIRTY;
  return heightForLines(static_cast<FXint>(lines_.size()));
}

FXint FXKTextView::getDefaultHeight() {
  if (wrapWidth_ == 0 || (flags & FLAG_DIRTY) != 0) {
    // A view already laid out answers for its own width.
    answeredHeight_ = getHeightForWidth(wrapWidth_ != 0 && width > 2 * kMargin ? width : getDefaultWidth());
  } else {
    answeredHeight_ = heightForLines(static_cast<FXint>(lines_.size()));
  }
  return answeredHeight_;
}

FXint FXKTextView::getContentWidth() {
  if ((flags & FLAG_DIRTY) != 0) wrap(wrapWidth_);
  return contentWidth_ + 2 * kMargin;
}

FXint FXKTextView::getContentHeight() {
  if (width < 2) return heightForLines(markup_.hardLineCount());
  if ((flags & FLAG_DIRTY) != 0) wrap(wrapWidth_);
  return heightForLines(static_cast<FXint>(lines_.size()));
}

void FXKTextView::resize(FXint w, FXint h) {
  w = std::max(w, 0);
  h = std::max(h, 0);
  if (w != width || h != height) flags |= FLAG_DIRTY;
  FXScrollArea::resize(w, h);
}

void FXKTextView::position(FXint x, FXint y, FXint w, FXint h) {
  if (w != width || h != height) flags |= FLAG_DIRTY;
  FXScrollArea::position(x, y, w, h);
}

void FXKTextView::layout() {
  // Wrap to the whole width first, and leave room for the vertical bar only
  // when the text does not fit without it: starting from the bar's last
  // state would keep a bar that a narrower wrap alone made necessary.
  bool withBar = false;
  for (int pass = 0; pass < 2; ++pass) {
    const FXint textWidth = width - 2 * kMargin - (withBar ? vertical->getDefaultWidth() : 0);
    wrap(std::max(textWidth, 1));
    FXScrollArea::layout();
    if ((vertical->shown() != 0) == withBar) break;
    withBar = vertical->shown() != 0;
  }
  vertical->setLine(normalFont_->getFontHeight());
  horizontal->setLine(std::max(normalFont_->getTextWidth(" ", 1), 1));
  flags &= ~FLAG_DIRTY;
  update();
  askParentAgainIfTaller();
}

void FXKTextView::askParentAgainIfTaller() {
  // A view without a vertical bar shows all its lines only when the parent
  // gives it their height. The parent asked before it knew the width, and
  // clears its layout mark at the end of its own layout, which may be
  // running now: the height is asked for again from a chore, after it.
  if ((options & VSCROLLER_NEVER) == 0 || getParent() == nullptr || answeredHeight_ < 0) return;
  const FXint needed = heightForLines(static_cast<FXint>(lines_.size()));
  if (needed == answeredHeight_) return;
  answeredHeight_ = needed;
  getApp()->addChore(this, ID_PARENT_RELAYOUT);
}

long FXKTextView::onChoreParentRelayout(FXObject*, FXSelector, void*) {
  if (getParent() != nullptr) getParent()->recalc();
  return 1;
}

bool FXKTextView::canFocus() const {
  return vertical->shown() || horizontal->shown();
}

long FXKTextView::onPaint(FXObject*, FXSelector, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  askParentAgainIfTaller();
  FXDCWindow dc(this, event);
  const FXint lineHeight = normalFont_->getFontHeight();
  const FXint ascent = normalFont_->getFontAscent();
  const FXint top0 = pos_y + kMargin;
  dc.setForeground(backColor);
  dc.fillRectangle(event->rect.x, event->rect.y, event->rect.w, std::max<FXint>(top0 - event->rect.y, 0));
  const FXWString& plain = markup_.plainText();
  const std::vector<TextRun>& runs = markup_.runs();
  FXint first = std::max<FXint>((event->rect.y - top0) / std::max(lineHeight, 1), 0);
  FXint bottom = top0;
  for (FXint l = first; l < static_cast<FXint>(lines_.size()); ++l) {
    const FXint top = top0 + l * lineHeight;
    if (top > event->rect.y + event->rect.h) break;
    bottom = top + lineHeight;
    const TextLine& line = lines_[l];
    FXint penX = pos_x;
    for (int32_t r = line.firstRun; r <= line.lastRun; ++r) {
      const TextRun& run = runs[r];
      const FXint runX = pos_x + run.x;
      if (runX > penX) {
        dc.setForeground(backColor);
        dc.fillRectangle(penX, top, runX - penX, lineHeight);
      }
      FXint x = runX;
      int32_t from = run.start;
      // The part of the run that is drawn: a wrapped line's last space is not.
      int32_t end = run.end;
      if ((run.flags & run_flag::kWrapEnd) != 0 && (run.flags & run_flag::kSpaceEnd) != 0) --end;
      while (from < end) {
        const TextStyle& style = markup_.styleAt(from);
        auto next = markup_.styles().upper_bound(from);
        int32_t to = next == markup_.styles().end() ? end : std::min(end, next->first);
        FXFont* font = (style.flags & text_style::kBold) != 0 ? boldFont_ : normalFont_;
        dc.setFont(font);
        // A word of thousands of characters is far wider than the window and
        // than the display's 16-bit coordinates: it is measured and drawn in
        // slices, and only the slices the exposed area meets are drawn.
        for (int32_t at = from; at < to;) {
          int32_t stop = std::min(to, at + kDrawSlice);
          if (stop < to && U16_IS_TRAIL(plain.charAt(stop))) --stop;
          FXString piece = toFXString(FXWString(plain.getBuffer() + at, stop - at));
          FXint pieceWidth = font->getTextWidth(piece);
          if (x + pieceWidth >= event->rect.x && x <= event->rect.x + event->rect.w) {
            // The character cells in the style's background, then the text.
            dc.setForeground(style.backColor == -1 ? backColor : static_cast<FXColor>(style.backColor));
            dc.fillRectangle(x, top, pieceWidth, lineHeight);
            dc.setForeground(style.color == -1 ? textColor_ : static_cast<FXColor>(style.color));
            dc.drawText(x, top + ascent, piece);
            if ((style.flags & text_style::kUnderline) != 0) {
              FXint underlineEnd = x + pieceWidth;
              // Over the gap to the next run when that one is underlined too.
              if (stop == end && r < line.lastRun &&
                  (markup_.styleAt(runs[r + 1].start).flags & text_style::kUnderline) != 0) {
                underlineEnd = pos_x + runs[r + 1].x;
              }
              dc.fillRectangle(x, top + ascent + 1, underlineEnd - x, 1);
            }
          }
          x += pieceWidth;
          at = stop;
        }
        from = to;
      }
      penX = std::max(penX, x);
    }
    dc.setForeground(backColor);
    dc.fillRectangle(penX, top, std::max(width - penX, 0), lineHeight);
  }
  dc.setForeground(backColor);
  FXint restTop = std::max<FXint>(bottom, event->rect.y);
  dc.fillRectangle(event->rect.x, restTop, event->rect.w, std::max<FXint>(event->rect.y + event->rect.h - restTop, 0));
  return 1;
}

int32_t FXKTextView::runAt(FXint x, FXint y) const {
  const FXint lineHeight = normalFont_->getFontHeight();
  const FXint offset = y - pos_y - kMargin;
  if (offset <= 0 || lineHeight <= 0) return -1;
  const FXint l = offset / lineHeight;
  if (l >= static_cast<FXint>(lines_.size())) return -1;
  const FXint px = x - pos_x;
  const std::vector<TextRun>& runs = markup_.runs();
  for (int32_t r = lines_[l].firstRun; r <= lines_[l].lastRun; ++r) {
    if (runs[r].x < px && px < runs[r].x + runs[r].width) return r;
  }
  return -1;
}

long FXKTextView::onMotion(FXObject*, FXSelector, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  int32_t r = runAt(event->win_x, event->win_y);
  bool link = r >= 0 && (markup_.styleAt(markup_.runs()[r].start).flags & text_style::kLink) != 0;
  FXCursor* cursor = getApp()->getDefaultCursor(link ? DEF_HAND_CURSOR : DEF_ARROW_CURSOR);
  setDefaultCursor(cursor);
  setDragCursor(cursor);
  return link ? 1 : 0;
}

long FXKTextView::onLeftBtnPress(FXObject*, FXSelector, void* ptr) {
  auto* event = static_cast<FXEvent*>(ptr);
  flags &= ~FLAG_TIP;
  handle(this, FXSEL(SEL_FOCUS_SELF, 0), ptr);
  int32_t r = runAt(event->win_x, event->win_y);
  if (r < 0) return 1;
  const TextStyle& style = markup_.styleAt(markup_.runs()[r].start);
  if ((style.flags & text_style::kLink) == 0) return 1;
  if (style.linkIndex < 0 || style.linkIndex >= static_cast<int32_t>(markup_.links().size())) return 1;
  FXWString url = markup_.links()[style.linkIndex];
  void* data = const_cast<char16_t*>(url.text());
  if (target == nullptr || target->tryHandle(this, FXSEL(SEL_COMMAND, message), data) == 0) {
    handle(this, FXSEL(SEL_COMMAND, ID_OPENLINK), data);
  }
  return 1;
}

long FXKTextView::onCmdOpenLink(FXObject*, FXSelector, void* ptr) {
  if (ptr == nullptr) return 1;
  FXWString url(static_cast<const char16_t*>(ptr));
  if (url.startsWith(FXWString(u"http://"))) {
    std::string address = url.toUtf8();
    ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOW);
  }
  return 1;
}

bool FXKTextView::scrollKey(FXEvent* event, bool press) {
  FXScrollBar* h = horizontal;
  FXScrollBar* v = vertical;
  FXint dx = 0;
  FXint dy = 0;
  switch (event->code) {
    case KEY_Left: case KEY_KP_Left: if (!h->shown()) return false; dx = h->getLine(); break;
    case KEY_Right: case KEY_KP_Right: if (!h->shown()) return false; dx = -h->getLine(); break;
    case KEY_Up: case KEY_KP_Up: if (!v->shown()) return false; dy = v->getLine(); break;
    case KEY_Down: case KEY_KP_Down: if (!v->shown()) return false; dy = -v->getLine(); break;
    case KEY_Page_Up: case KEY_KP_Page_Up: if (!v->shown()) return false; dy = v->getPage(); break;
    case KEY_Page_Down: case KEY_KP_Page_Down: if (!v->shown()) return false; dy = -v->getPage(); break;
    default: return false;
  }
  if (press) setPosition(pos_x + dx, pos_y + dy);
  return true;
}

long FXKTextView::onKeyPress(FXObject* sender, FXSelector sel, void* ptr) {
  if (!isEnabled()) return 0;
  if (target != nullptr && target->tryHandle(this, FXSEL(SEL_KEYPRESS, message), ptr)) return 1;
  return scrollKey(static_cast<FXEvent*>(ptr), true) ? 1 : 0;
}

long FXKTextView::onKeyRelease(FXObject*, FXSelector, void* ptr) {
  if (!isEnabled()) return 0;
  if (target != nullptr && target->tryHandle(this, FXSEL(SEL_KEYRELEASE, message), ptr)) return 1;
  return scrollKey(static_cast<FXEvent*>(ptr), false) ? 1 : 0;
}

long FXKTextView::onHotKeyPress(FXObject*, FXSelector, void*) {
  // Focus the next widget after the view that can take it.
  FXWindow* w = this;
  while (w != nullptr) {
    FXWindow* next = nullptr;
    if (w != this && w->getFirst() != nullptr) {
      next = w->getFirst();
    } else {
      FXWindow* up = w;
      while (up != nullptr && up->getNext() == nullptr) up = up->getParent();
      next = up != nullptr ? up->getNext() : nullptr;
    }
    w = next;
    if (w != nullptr && w->shown() && w->isEnabled() && w->canFocus()) {
      w->setFocus();
      break;
    }
  }
  return 1;
}

long FXKTextView::onHotKeyRelease(FXObject*, FXSelector, void*) { return 1; }

long FXKTextView::onFocusIn(FXObject* sender, FXSelector sel, void* ptr) {
  flags |= FLAG_FOCUSED;
  if (vertical->shown()) vertical->update();
  if (horizontal->shown()) horizontal->update();
  return FXScrollArea::onFocusIn(sender, sel, ptr);
}

long FXKTextView::onFocusOut(FXObject* sender, FXSelector sel, void* ptr) {
  flags &= ~FLAG_FOCUSED;
  if (vertical->shown()) vertical->update();
  if (horizontal->shown()) horizontal->update();
  return FXScrollArea::onFocusOut(sender, sel, ptr);
}
