// file_name_field.h --- FXKFileNameField: the path of the browser's current entry, typed or completed
//
// A typed folder (ending in a separator) becomes the browser's folder at
// once; a typed name becomes its current entry 500 ms after the last key,
// with the selected filter line's extension when it has none. With
// FILENAME_COMPLETION the drop-down offers the matching names of the typed
// folder (read one per idle chore) and then the matching history paths.
#pragma once

#include <fx.h>

#include <functional>
#include <memory>

#include "ui/files/file_browser.h"

constexpr FX::FXuint FILENAME_COMPLETION = 0x80000000u;

class FXKFileNameField : public FX::FXComboBox {
  FXDECLARE(FXKFileNameField)

 public:
  enum {
    ID_APPLY = FX::FXComboBox::ID_LAST,  // timeout (500 ms) and chore that apply the text
    ID_COMPLETE_TIMER,                   // timeout (200 ms) that starts completion
    ID_COMPLETE,                         // chore: one listing position of the completion
    ID_SELF,                             // the combo box's own notifications
    ID_LAST
  };

  FXKFileNameField(FX::FXComposite* parent, FXKFileBrowser* browser, FX::FXuint options = 0, FX::FXint x = 0,
                   FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint pl = FX::DEFAULT_PAD,
                   FX::FXint pr = FX::DEFAULT_PAD, FX::FXint pt = FX::DEFAULT_PAD, FX::FXint pb = FX::DEFAULT_PAD);
  ~FXKFileNameField() override;

  void create() override;
  void destroy() override;

  virtual void showCurrent();
  virtual bool startCompletion();
  void stopCompletion();
  void fillFromHistory(const FXWString& prefix);
  FXWString getTextW() const;

  long onChanged(FX::FXObject*, FX::FXSelector, void*);
  long onCommand(FX::FXObject*, FX::FXSelector, void*);
  long onCompletionTimer(FX::FXObject*, FX::FXSelector, void*);
  long onCompletionChore(FX::FXObject*, FX::FXSelector, void*);
  long applyText(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKFileNameField() = default;

 private:
  void editDropDown(const std::function<void()>& change);
  void postDropDown();
  void closeDropDown();
  void caretToEnd();

  FXKFileBrowser* browser_ = nullptr;
  int listMode_ = 0;  // 1 completion results, 2 the whole history
  FXWString typedText_, folderPrefix_, namePrefix_;
  std::unique_ptr<rio_dir> completionDir_;
  std::unique_ptr<i_dir::iterator> completionListing_;
};

// The browser's filter lines; choosing one selects it in the browser.
class FXKFileNameFilter : public FX::FXComboBox {
  FXDECLARE(FXKFileNameFilter)

 public:
  enum { ID_SELF = FX::FXComboBox::ID_LAST, ID_LAST };

  FXKFileNameFilter(FX::FXComposite* parent, FXKFileBrowser* browser, FX::FXuint options = 0, FX::FXint x = 0,
                    FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0, FX::FXint pl = FX::DEFAULT_PAD,
                    FX::FXint pr = FX::DEFAULT_PAD, FX::FXint pt = FX::DEFAULT_PAD, FX::FXint pb = FX::DEFAULT_PAD);
  void create() override;
  void destroy() override;
  virtual void fillLines();

  long onChanged(FX::FXObject*, FX::FXSelector, void*);
  long onCommand(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKFileNameFilter() = default;

 private:
  FXKFileBrowser* browser_ = nullptr;
};
