// follow_box.h --- FXKFollowBox: a box inside a range that the user drags by its edges or as a whole
//
// The bar stands for the range [0, total); the box for [start, end), kept
// between a minimum and a maximum size. Values are unsigned range units;
// the box's pixels follow from them at every layout. The partition sizer
// derives from it: the virtual operations are where it turns drags into
// engine commands, and where it draws the box as a partition.
#pragma once

#include <fx.h>

#include <cstdint>

// Own options, above the frame's and the layout's bits.
constexpr FX::FXuint FOLLOW_RIGHT_EDGE = 0x00100000;  // the right edge can be dragged (right grip)
constexpr FX::FXuint FOLLOW_LEFT_EDGE = 0x00200000;   // the left edge can be dragged (left grip)
constexpr FX::FXuint FOLLOW_MOVE = 0x00400000;        // the box can be dragged as a whole

class FXKFollowBox : public FX::FXFrame {
  FXDECLARE(FXKFollowBox)

 public:
  // What a point hits, and the drag that a press there starts.
  enum Part : int { LEFT_EDGE = 0, RIGHT_EDGE = 1, WHOLE_BOX = 2, LEFT_MARGIN = 3, RIGHT_MARGIN = 4, NOWHERE = 5 };

  FXKFollowBox(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
               FX::FXuint options = FX::FRAME_SUNKEN | FX::FRAME_THICK, FX::FXint x = 0, FX::FXint y = 0,
               FX::FXint w = 0, FX::FXint h = 0, FX::FXint padLeft = FX::DEFAULT_PAD,
               FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
               FX::FXint padBottom = FX::DEFAULT_PAD);
  ~FXKFollowBox() override;

  void create() override;
  void detach() override;
  void destroy() override;
  void layout() override;
  FX::FXint getDefaultHeight() override { return 40; }

  // Each moves one end within the size limits and answers whether it changed.
  virtual bool setStart(uint32_t value);
  virtual bool setEnd(uint32_t value);
  // Asked before a left-edge drag would push the box past the total.
  virtual bool setSize(uint32_t value) { return false; }
  // Asked at the button's release; false ignores the release.
  virtual bool finishDrag() { return true; }
  virtual void drawBox(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h);
  virtual void drawLeftMargin(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h);
  virtual void drawRightMargin(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h);
  virtual void drawGrip(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h);
  virtual void drawOutside(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h);
  // A Part for the point (window coordinates).
  virtual int hitTest(FX::FXint x, FX::FXint y);
  // The dragged end, as the options allow.
  virtual void setValue(uint32_t value);

  // A press at window x in drag mode `mode`: where the pointer holds the box.
  void beginDrag(int mode, FX::FXint x);
  // One step of the drag begun, to window x; SEL_CHANGED when the box changed.
  void dragTo(FX::FXint x);

  uint32_t getStart() const { return start_; }
  uint32_t getEnd() const { return end_; }
  uint32_t getMinimumSize() const { return minimumSize_; }
  uint32_t getMaximumSize() const { return maximumSize_; }
  uint32_t getTotal() const { return total_; }
  FX::FXint getBoxX() const { return boxX_; }
  FX::FXint getBoxWidth() const { return boxWidth_; }
  FX::FXint getUsableWidth() const { return usableWidth_; }
  int getDragMode() const { return dragMode_; }
  FX::FXCursor* getHandCursor() const { return hand_; }

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onMotion(FX::FXObject*, FX::FXSelector, void*);
  long onLeftBtnPress(FX::FXObject*, FX::FXSelector, void*);
  long onLeftBtnRelease(FX::FXObject*, FX::FXSelector, void*);
  long onCmdSetIntValue(FX::FXObject*, FX::FXSelector, void*);
  long onCmdGetIntValue(FX::FXObject*, FX::FXSelector, void*);
  long onCmdSetIntRange(FX::FXObject*, FX::FXSelector, void*);
  long onCmdGetIntRange(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKFollowBox() = default;
  // Recomputes the box's pixels from the values and repaints what moved.
  void placeBox();
  // Picks the cursor for the point and the drag a press there would start.
  void trackPointer(FX::FXint x, FX::FXint y);
  void raised(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h) const;

  uint32_t start_ = 10000;
  uint32_t end_ = 15000;
  uint32_t minimumSize_ = 4000;
  uint32_t maximumSize_ = 20000;
  uint32_t total_ = 20000;
  FX::FXint leftMargin_ = 10;
  FX::FXint rightMargin_ = 10;
  FX::FXint leftGrip_ = 0;
  FX::FXint rightGrip_ = 0;
  FX::FXint boxX_ = 0;
  FX::FXint boxWidth_ = 0;
  FX::FXint usableWidth_ = 0;
  FX::FXint leftOffset_ = 0;
  FX::FXint areaWidth_ = 0;
  int dragMode_ = NOWHERE;
  FX::FXint grabOffset_ = 0;
  FX::FXCursor* hand_ = nullptr;
  FX::FXFont* font_ = nullptr;
};
