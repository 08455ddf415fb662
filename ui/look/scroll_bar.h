// scroll_bar.h --- FXKScrollBar: a scroll bar of the look's thickness, drawn by the look
#pragma once

#include <fx.h>

// Pressed-part bits handed to the look.
constexpr FX::FXuint SCROLL_PART_FIRST_ARROW = 0x01;
constexpr FX::FXuint SCROLL_PART_SECOND_ARROW = 0x02;
constexpr FX::FXuint SCROLL_PART_TROUGH_BEFORE = 0x04;
constexpr FX::FXuint SCROLL_PART_TROUGH_AFTER = 0x08;
constexpr FX::FXuint SCROLL_PART_THUMB = 0x10;

class FXKScrollBar : public FX::FXScrollBar {
  FXDECLARE(FXKScrollBar)

 public:
  FXKScrollBar(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
               FX::FXuint options = FX::SCROLLBAR_VERTICAL, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0,
               FX::FXint h = 0);

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onEnter(FX::FXObject*, FX::FXSelector, void*);
  long onLeave(FX::FXObject*, FX::FXSelector, void*);

  // The part the pointer holds down, as SCROLL_PART_* bits.
  FX::FXuint pressedParts() const;
  FX::FXint thumbSize() const { return thumbsize; }
  FX::FXint thumbPosition() const { return thumbpos; }

 protected:
  FXKScrollBar() = default;
};

// Replaces the two scroll bars of a scroll area (made by the toolkit in its
// constructor) with FXKScrollBar, keeping their targets, ids and places among
// the area's children. Call from the area's constructor, before it has
// children of its own; the references are the area's own members.
void useSkinnedScrollBars(FX::FXScrollArea* area, FX::FXScrollBar*& horizontal, FX::FXScrollBar*& vertical);
