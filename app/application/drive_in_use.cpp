// drive_in_use.cpp --- the question about a drive that other programs hold open, and its list of programs
//
// Notes: the question may be asked from a worker. Its box is built and
// deleted while the worker holds the GUI and runs on the GUI thread; the
// More... button reaches the application on the GUI thread, where the list
// of programs is read from the block while the worker still waits for the
// answer (the engine frees the block only after the question returns).
#include <memory>
#include <vector>

#include "app/application/da_app.h"
#include "app/texts/markup_literal.h"
#include "app/texts/open_files_block.h"
#include "host/running_programs.h"
#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/dialogs/message_box.h"
#include "ui/dialogs/progress_dialog.h"
#include "ui/text/text_view.h"
#include "ui/toolkit/fx_options.h"

namespace {

// Asks what to do about a drive that is in use and turns the pressed button into the engine's
// answer code. askDriveInUse stores the open-files block and the drive letter in the application,
// builds a box with the buttons that apply and runs it on the GUI thread. While the box is up, its
// More... button calls showOpenFilesDialog, which reads those stored values and lists the programs
// with their open files. The block pointer is cleared once the box has been answered, so the list
// can be built only during the question.
constexpr FX::FXint kListWidth = 500;
constexpr FX::FXint kListHeight = 400;

// Runs `box` modally on the GUI thread from any thread; the caller owns it.
FX::FXuint executeBox(FXKorvaneApp* app, FXKMessageBox* box) {
  // On the GUI thread the box runs directly and its window is destroyed here; the object itself is
  // left for the caller to delete. A worker hands the box over and gets the pressed button back.
  if (app->isGuiThread()) {
    const FX::FXuint result = box->execute(FX::PLACEMENT_SCREEN);
    box->destroy();
    return result;
  }
  return app->runOnGuiThread(box, FX::PLACEMENT_SCREEN);
}

}  // namespace

uint8_t FXKDaApp::askDriveInUse(uint32_t partitionNumber, bool dismountPossible, const uint8_t* openFiles,
                                uint32_t size) {
  hideCancelQuestion();
  openFilesData = openFiles;
  // A null block gets size 0, so the pointer and the size agree for the readers of the block.
  openFilesSize = openFiles != nullptr ? size : 0;
  bool processingShown = false;
  if (processingDialog != nullptr && isGuiThread()) {
    processingShown = processingDialog->shown();
    processingDialog->hide();
  }
  driveLetterText = getPartitionDriveLetter(partitionNumber, false);
  // A restart is considered only when dismounting is not possible, so the box never offers both.
  const bool canReboot = !dismountPossible && canContinueAfterReboot();
  const uint32_t message = driveInUseMessage(!driveLetterText.isEmpty(), dismountPossible, canReboot);
  FXWString text;
  formatMessage2(text, FXWString(messageText(message)), FXFormattable(driveLetterText), FXFormattable(FXWString()));

  FX::FXuint buttons = mb::kRetry | mb::kCancel;
  if (dismountPossible) {
    buttons |= mb::kCustom1;
  } else if (canReboot) {
    buttons |= mb::kReboot;
  }
  // More... appears only when the block names at least one process.
  if (openFilesBlockHasProcesses(openFilesData, openFilesSize)) buttons |= mb::kCustom2;
  // Both custom labels go into one string with a tab between them, whether or not their buttons
  // are shown.
  FXWString labels(messageText(92));
  labels.append(u'\t').append(FXWString(messageText(108)));

  const bool worker = !isGuiThread();
  // A worker holds the GUI lock while it builds the box but must let go before running it, since
  // the GUI thread needs the lock to show the box and handle its buttons.
  if (worker) lockGui();
  std::unique_ptr<FXKMessageBox> box(
      createMessageBox(questionOwner(), MSG_WARNING, text, FXWString(), buttons, labels));
  box->setTarget(this);
  box->setSelector(ID_OPEN_FILES);
  if (worker) unlockGui();
  const FX::FXuint pressed = executeBox(this, box.get());
  if (worker) lockGui();
  // Deleted explicitly under the lock; left to the end of the method, the box would be deleted by
  // a worker without it.
  box.reset();
  if (worker) unlockGui();

  // True only on the GUI thread, where the processing window was hidden above.
  if (processingShown) {
    processingDialog->show(FX::PLACEMENT_SCREEN);
    processPendingEvents();
  }
  openFilesData = nullptr;
  openFilesSize = 0;
  switch (pressed) {
    case mb::kRetry:
      return 5;
    case mb::kCustom1:
      return 6;
    case mb::kReboot:
      return rebootToRescue();
    // Cancel and any other way of ending the box give up on the drive.
    default:
      return 1;
  }
}

long FXKDaApp::showOpenFilesDialog(FX::FXObject* sender, FX::FXSelector, void* data) {
  // The other buttons return 0, which in the toolkit means not handled here.
  if (reinterpret_cast<uintptr_t>(data) != mb::kCustom2) return 0;
  auto* question = dynamic_cast<FX::FXTopWindow*>(sender);
  FXWString text;
  formatMessage2(text, FXWString(messageText(771)), FXFormattable(markupLiteral(driveLetterText)),
                 FXFormattable(FXWString()));
  beginWaitCursor();
  // The question is hidden while the list is open and shown again at the end; it has not been
  // answered yet.
  if (question != nullptr) question->hide();

  FX::FXDialogBox dialog(questionOwner(), toFXString(FXWString(messageText(864))),
                         FX::DECOR_TITLE | FX::DECOR_BORDER | FX::DECOR_CLOSE, 0, 0, kListWidth, kListHeight, 10, 10,
                         10, 10, 4, 4);
  // The toolkit deletes child windows with their parent, so the widgets made with new below belong
  // to the dialog on the stack.
  auto* label = new FXKTextView(
      &dialog, nullptr, 0, fxOptions(FX::LAYOUT_FILL_X, FX::VSCROLLER_NEVER, FX::HSCROLLER_NEVER, TEXTVIEW_BASECOLOR));
  label->setText(text);
  auto* buttons = new FX::FXHorizontalFrame(&dialog, FX::LAYOUT_SIDE_BOTTOM | FX::LAYOUT_RIGHT);
  new FX::FXButton(buttons, toFXString(FXWString(messageText(111))), nullptr, &dialog, FX::FXDialogBox::ID_ACCEPT,
                   FX::BUTTON_DEFAULT | FX::BUTTON_INITIAL | FX::FRAME_RAISED | FX::FRAME_THICK, 0, 0, 0, 0, 20, 20);
  auto* frame = new FX::FXVerticalFrame(&dialog, FX::FRAME_SUNKEN | FX::FRAME_THICK | FX::LAYOUT_FILL_X |
                                                     FX::LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  auto* tree = new FX::FXTreeList(frame, nullptr, 0,
                                  FX::TREELIST_SHOWS_LINES | FX::TREELIST_SHOWS_BOXES | FX::TREELIST_ROOT_BOXES |
                                      FX::LAYOUT_FILL_X | FX::LAYOUT_FILL_Y);
  tree->setNumVisible(20);

  std::vector<OpenFilesProcess> processes = readOpenFilesBlock(openFilesData, openFilesSize);
  std::vector<FXKProcessInfo> records(processes.size());
  // records runs parallel to processes: entry i of one describes entry i of the other, and the
  // loop that fills the tree relies on that.
  for (size_t i = 0; i < processes.size(); ++i) records[i].processId = processes[i].processId;
  if (!records.empty()) describe_processes(this, records.data(), static_cast<uint32_t>(records.size()));
  for (size_t i = 0; i < processes.size(); ++i) {
    FX::FXTreeItem* top =
        tree->appendItem(nullptr, toFXString(records[i].name), records[i].icon, records[i].icon);
    for (const std::u16string& name : processes[i].names) {
      tree->appendItem(top, toFXString(FXWString(name.c_str(), static_cast<int32_t>(name.size()))));
    }
  }
  // Only the program rows are sorted; the file names under each keep the order of the block.
  tree->setSortFunc(FX::FXTreeList::ascending);
  tree->sortRootItems();
  endWaitCursor();
  dialog.execute(FX::PLACEMENT_SCREEN);
  dialog.destroy();
  if (question != nullptr) question->show(FX::PLACEMENT_SCREEN);
  // The tree only borrows the icons, so they are freed here, after the dialog has ended. A record
  // without an icon holds null, which delete accepts.
  for (FXKProcessInfo& record : records) delete record.icon;
  return 1;
}
