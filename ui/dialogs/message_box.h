// message_box.h --- FXKMessageBox: the system's one message box
//
// An icon, a mark-up text and a row of buttons chosen by flag bits; it
// answers the flag of the pressed button, and 2 (Cancel) when it is closed by
// the window manager or Escape. showMessage may be called from any thread.
#pragma once

#include <fx.h>

#include "library/fxwstring.h"
#include "ui/dialogs/message_box_buttons.h"

class FXKTextView;

// Title bar, close box and border, not resizable.
constexpr FX::FXuint MESSAGEBOX_OPTIONS = FX::DECOR_TITLE | FX::DECOR_CLOSE | FX::DECOR_BORDER;

class FXKMessageBox : public FX::FXDialogBox {
  FXDECLARE(FXKMessageBox)

 public:
  enum {
    ID_BUTTON = FX::FXDialogBox::ID_LAST,  // + index in screen-order table
    ID_LAST = ID_BUTTON + 16
  };

  FXKMessageBox(FX::FXWindow* owner, const FXWString& title, const FXWString& text, FX::FXuint flags,
                FX::FXIcon* icon, FX::FXuint options = MESSAGEBOX_OPTIONS,
                const FXWString& customLabels = FXWString());

  FX::FXint getDefaultWidth() override;
  FX::FXint getDefaultHeight() override;
  void layout() override;
  virtual void layoutButtons();

  FX::FXHorizontalFrame* buttonBar() const { return buttonBar_; }
  FXKTextView* textView() const { return textView_; }

  long onCmdButton(FX::FXObject*, FX::FXSelector, void*);
  long onClose(FX::FXObject*, FX::FXSelector, void*);

  static constexpr FX::FXint kMinButtonWidth = 80;
  static constexpr FX::FXint kMaxNaturalWidth = 450;

 protected:
  FXKMessageBox() = default;

 private:
  void answer(FX::FXuint result);

  FX::FXHorizontalFrame* buttonBar_ = nullptr;
  FX::FXHorizontalFrame* textRow_ = nullptr;  // the icon and the text
  FXKTextView* textView_ = nullptr;
  std::vector<FX::FXuint> results_;
};

// A box of a kind: its default title when `title` is empty, its icon, its
// default buttons when `flags` is 0. Owned by the caller. GUI thread, or a
// worker that holds the GUI.
FXKMessageBox* createMessageBox(FX::FXWindow* owner, uint8_t kind, const FXWString& text,
                                const FXWString& title = FXWString(), FX::FXuint flags = 0,
                                const FXWString& customLabels = FXWString());

// Shows a box modally, centred on the screen, and answers the pressed flag.
// From a worker, the box is built and deleted while the GUI is held and runs
// on the GUI thread; the worker waits for the answer.
FX::FXuint showMessage(FX::FXWindow* owner, uint8_t kind, const FXWString& text,
                       const FXWString& title = FXWString(), FX::FXuint flags = 0,
                       const FXWString& customLabels = FXWString());
