// resize_params_fs.h --- FXKResizeParamsFS: the choice of a new partition's file system
//
// One radio per file-system kind (0 to 8) and a description of the checked
// one. Only the kinds the engine can turn the offered kind (query 121 of
// the open edit) into are shown; the offered kind starts checked. The
// wizard reads the choice from `selectedKind`.
#pragma once

#include <fx.h>

#include <array>
#include <cstdint>

class FXKRadioButton;

class FXKResizeParamsFS : public FX::FXVerticalFrame {
  FXDECLARE(FXKResizeParamsFS)

 public:
  static constexpr int kKinds = 9;
  enum { ID_KIND = FX::FXVerticalFrame::ID_LAST, ID_LAST };

  FXKResizeParamsFS(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
                    FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0,
                    FX::FXint padding = 4, FX::FXint spacing = 4);

  // Called when the page is entered; the panel keeps its choice.
  virtual void onRefresh() {}

  FXKRadioButton* radio(int kind) const { return radios_[static_cast<size_t>(kind)]; }
  FX::FXText* description() const { return description_; }

  long onCmdKind(FX::FXObject*, FX::FXSelector, void*);

  uint8_t selectedKind = 0;

 protected:
  FXKResizeParamsFS() = default;

 private:
  void choose(int kind);

  std::array<FXKRadioButton*, kKinds> radios_{};
  FX::FXText* description_ = nullptr;
};
