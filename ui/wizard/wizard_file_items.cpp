// wizard_file_items.cpp --- the file-browsing widgets as page items
#include "ui/wizard/wizard_file_items.h"

#include "ui/files/dir_tree_list.h"
#include "ui/files/file_list.h"
#include "ui/files/file_name_field.h"
#include "ui/files/file_preview_panel.h"
#include "ui/toolkit/fx_options.h"

using namespace FX;

namespace {

constexpr FXuint kFillFrame = fxOptions(FRAME_LINE, LAYOUT_FILL_X, LAYOUT_FILL_Y);

// The padding is given as zero on all four sides, so the widget inside touches the frame's line.
// The two closing 4s only space out neighbouring children and have no effect while the frame holds
// a single one.
FXHorizontalFrame* lineFrame(FXComposite* parent, FXuint layout) {
  return new FXHorizontalFrame(parent, layout, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4);
}

}  // namespace

// The browser travels in the untyped binding, and browser() casts it back, so nothing else may be
// put there. With the binding kind None, adoptGroupVariable leaves the item alone.
FXKWizardFileItem::FXKWizardFileItem(FXKFileBrowser* browser, FXuint options)
    : FXKWizardItem(-1, FXWString(), FXWString(), options, browser, WizardBinding::None) {}

// Target and selector go unused because the tree reports to the browser. The tree, not its line
// frame, is kept as the widget, so enabling and disabling reach the tree itself.
void FXKWizardDirTreeList::createWidget(FXComposite* composite, FXObject*, FXSelector) {
  widget = new FXKDirTreeList(lineFrame(composite, kFillFrame), browser(),
                              options | LAYOUT_FILL_X | LAYOUT_FILL_Y);
}

void FXKWizardFileNameField::createWidget(FXComposite* composite, FXObject*, FXSelector) {
  widget = new FXKFileNameField(composite, browser(), options, 0, 0, 0, 0, 2, 2, 2, 2);
}

void FXKWizardFileNameFilter::createWidget(FXComposite* composite, FXObject*, FXSelector) {
  widget = new FXKFileNameFilter(composite, browser(), options, 0, 0, 0, 0, 2, 2, 2, 2);
}

// The fixed-size hints are added to the options because the toolkit ignores 300 and 400 without
// them.
void FXKWizardFilePreviewPanel::createWidget(FXComposite* composite, FXObject*, FXSelector) {
  widget = new FXKFilePreviewPanel(lineFrame(composite, fxOptions(FRAME_LINE, LAYOUT_FILL_Y)), browser(),
                                   options | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT, 0, 0, 300, 400);
}

void FXKWizardFileList::createWidget(FXComposite* composite, FXObject*, FXSelector) {
  widget = new FXKFileList(lineFrame(composite, kFillFrame), browser(), options | LAYOUT_FILL_X | LAYOUT_FILL_Y);
}
