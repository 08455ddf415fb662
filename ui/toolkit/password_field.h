// password_field.h --- FXKPasswordField: a text field that masks its text with filled circles
//
// The toolkit masks a password with '*'. Here every character shows as a
// filled circle in a cell of the field's own mask font; the toolkit keeps
// computing caret, selection and scrolling from that font's cell width, so
// editing behaves as in any text field. The toolkit's own '*' are drawn in
// the background colour and painted over at once.
#pragma once

#include <fx.h>

#include <memory>

class FXKPasswordField : public FX::FXTextField {
  FXDECLARE(FXKPasswordField)

 public:
  FXKPasswordField(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target = nullptr,
                   FX::FXSelector selector = 0, FX::FXuint options = FX::TEXTFIELD_NORMAL | FX::TEXTFIELD_PASSWD,
                   FX::FXint x = 0, FX::FXint y = 0, FX::FXint width = 0, FX::FXint height = 0,
                   FX::FXint padLeft = FX::DEFAULT_PAD, FX::FXint padRight = FX::DEFAULT_PAD,
                   FX::FXint padTop = FX::DEFAULT_PAD, FX::FXint padBottom = FX::DEFAULT_PAD);
  ~FXKPasswordField() override;

  void create() override;
  void detach() override;
  void setFocus() override;
  void killFocus() override;
  void setBackColor(FX::FXColor colour) override;

  // The width of one mask cell and the diameter of its circle, in pixels.
  FX::FXint cellWidth() const;
  FX::FXint circleDiameter() const;

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  // Every other message: the toolkit's handling, then the circles again.
  long onAnyMessage(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKPasswordField() = default;

 private:
  struct Look;
  void hideToolkitMask();
  void paintInterior(FX::FXDC& dc);
  void repaintIfChanged();
  unsigned long long screenState() const;

  std::unique_ptr<FX::FXFont> maskFont_;
  // The colours the circles are painted in: the toolkit's own colour fields
  // hold the background so that its '*' stay invisible.
  FX::FXColor circleColor_ = 0;
  FX::FXColor selectedCircleColor_ = 0;
  // What was on screen after the last paint: caret, cursor, anchor, scroll, text.
  unsigned long long painted_ = 0;
};

// Makes the system's text fields: a password field when `options` hold
// TEXTFIELD_PASSWD, else the toolkit's field with the application's normal font.
FX::FXTextField* makeTextField(FX::FXComposite* parent, FX::FXint columns, FX::FXObject* target,
                               FX::FXSelector selector, FX::FXuint options, FX::FXint padLeft = FX::DEFAULT_PAD,
                               FX::FXint padRight = FX::DEFAULT_PAD, FX::FXint padTop = FX::DEFAULT_PAD,
                               FX::FXint padBottom = FX::DEFAULT_PAD);
