// dialog_ui.cpp --- message boxes, the build's window, the wait cursor and the format offer
//
// Notes: a message box ends the wait cursor (the user must see the pointer
// to answer); the next step of the build shows it again.
#include "builder/app/dialog_ui.h"

#include <fx.h>

#include "builder/app/builder_titles.h"
#include "builder/app/progress_window.h"
#include "library/fxwstring_fox.h"
#include "platform/win32/shell_format.h"
#include "platform/win32/profile.h"
#include "ui/dialogs/message_box.h"

namespace {
constexpr uint32_t kNotEmpty = 457;

FX::FXWindow* owner_of(FX::FXApp* app) {
  FX::FXWindow* owner = dialog_owner();
  return owner != nullptr ? owner : app->getRootWindow();
}
}  // namespace

dialog_rescue_ui::~dialog_rescue_ui() {
  close_progress_window();
  // The toolkit keeps no nesting count to ask: ending more often than begun is harmless.
  for (int i = 0; i < 256; ++i) app_->endWaitCursor();
}

void dialog_rescue_ui::report(box_kind kind, uint32_t message, const FXWString& argument) {
  FXWString text = builder_message(message, argument);
  if (kind == box_kind::information) {
    showMessage(owner_of(app_), MSG_INFORMATION, text, FXWString(builder_title()), mb::kOk);
  } else {
    showMessage(owner_of(app_), MSG_ERROR, text, FXWString(), mb::kOk);
  }
}

bool dialog_rescue_ui::ask(uint32_t message, const FXWString& argument) {
  return showMessage(owner_of(app_), MSG_ERROR, builder_message(message, argument), FXWString(),
                     mb::kOk | mb::kCancel) == mb::kOk;
}

void dialog_rescue_ui::open_status(uint32_t message) {
  open_status_window(FXWString(builder_title()), builder_message(message));
}

void dialog_rescue_ui::close_status() { close_progress_window(); }

void dialog_rescue_ui::open_progress(uint64_t total) {
  open_progress_window(FXWString(builder_title()), total > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(total));
}

void dialog_rescue_ui::set_copying(const FXWString& name) { show_copying_file(name); }

void dialog_rescue_ui::advance(uint64_t bytes) { advance_progress(bytes); }

void dialog_rescue_ui::focus_progress() { focus_progress_window(); }

void dialog_rescue_ui::close_progress() { close_progress_window(); }

void dialog_rescue_ui::wait_cursor() {
  app_->endWaitCursor();
  app_->beginWaitCursor();
  app_->flush();
}

void dialog_rescue_ui::offer_format(const FXWString& drive) {
  FX::FXWindow* owner = progress_window() != nullptr ? progress_window() : owner_of(app_);
  if (showMessage(owner, MSG_CONFIRMATION, builder_message(kNotEmpty), FXWString(), mb::kYes | mb::kNo) != mb::kYes)
    return;
  UINT number = drive.length() > 0 ? static_cast<UINT>((drive.charAt(0) | 0x20) - u'a') : 0;
  UINT options = (GetVersion() & 0x80000000u) == 0 ? SHFMT_OPT_FULL : 0;
  HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(owner->id()));
  SHFormatDrive(window, number, SHFMT_ID_DEFAULT, options);
}
