// dialog_ui.h --- the builds' questions, reports and windows as the builder shows them
#pragma once

#include "builder/rescue_ui.h"

namespace FX {
class FXApp;
}

class dialog_rescue_ui : public rescue_ui {
 public:
  explicit dialog_rescue_ui(FX::FXApp* app) : app_(app) {}
  ~dialog_rescue_ui() override;

  void report(box_kind kind, uint32_t message, const FXWString& argument) override;
  bool ask(uint32_t message, const FXWString& argument) override;
  void open_status(uint32_t message) override;
  void close_status() override;
  void open_progress(uint64_t total) override;
  void set_copying(const FXWString& name) override;
  void advance(uint64_t bytes) override;
  void focus_progress() override;
  void close_progress() override;
  void wait_cursor() override;
  // Question 457; on Yes the shell's format dialog for the drive (its
  // outcome is not examined: the build reads the medium as it then is).
  void offer_format(const FXWString& drive) override;

 private:
  FX::FXApp* app_;
};
