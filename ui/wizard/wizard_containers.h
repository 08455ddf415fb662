// wizard_containers.h --- the containers of a wizard page's item tree
//
// A page's tree is a chain of top-level containers (each constructor takes
// the one before it), each holding leaf items. A container owns its children
// and makes one composite for them when the page is built; a choose group
// binds its radios to one int variable of the wizard.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"

class FXKTextView;
class FXKWizardItem;

class FXKWizardContainer {
 public:
  FXKWizardContainer(FXKWizardContainer* previous, int32_t* binding, const FXWString& label);
  virtual ~FXKWizardContainer();
  FXKWizardContainer(const FXKWizardContainer&) = delete;
  FXKWizardContainer& operator=(const FXKWizardContainer&) = delete;

  // Takes ownership of `item` and appends it.
  void addItem(FXKWizardItem* item);
  // Shows `text` in the label view that exists; the stored label stays.
  void setLabel(const FXWString& text);
  void setPadding(FX::FXint left, FX::FXint right, FX::FXint top, FX::FXint bottom);
  void setSpacing(FX::FXint vertical, FX::FXint horizontal);
  void setLayout(FX::FXuint options) { layout = options; }
  // The first child with this id, or null.
  FXKWizardItem* findChild(int32_t id) const;

  // A mark-up view of the label above the group, when there is a label.
  virtual void createLabel(FX::FXComposite* parent);
  virtual FX::FXComposite* createWidget(FX::FXComposite* parent) = 0;
  // After the children are built.
  virtual void finishWidget(FX::FXComposite* composite) {}
  virtual void onEnter();
  virtual void forgetWidgets();
  virtual void enable();
  virtual void disable();
  // The child with this id reads its widget; false without such a child.
  virtual bool onChildChanged(int32_t id);
  virtual bool onChildUpdated(int32_t id) { return onChildChanged(id); }
  virtual bool onChildSelected(int32_t id) { return onChildChanged(id); }
  virtual bool onChildDeselected(int32_t id) { return onChildChanged(id); }
  // Every child shows its variable.
  virtual void update();

  int32_t* binding;
  FX::FXint padLeft = 0, padRight = 0, padTop = 0, padBottom = 0;
  FX::FXint vSpacing = 4, hSpacing = 4;
  FX::FXuint layout = 0;
  // 0, except for an items packer (its packer kind).
  int32_t kind = 0;
  int32_t groupIndex = -1;
  FXKWizardContainer* next = nullptr;
  FXWString label;
  FXKTextView* labelView = nullptr;
  FXKWizardItem* firstChild = nullptr;
  FXKWizardItem* lastChild = nullptr;
  FX::FXComposite* composite = nullptr;
};

class FXKWizardHorizontalItem : public FXKWizardContainer {
 public:
  FXKWizardHorizontalItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label);
  FX::FXComposite* createWidget(FX::FXComposite* parent) override;
};

class FXKWizardVerticalItem : public FXKWizardContainer {
 public:
  FXKWizardVerticalItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label);
  FX::FXComposite* createWidget(FX::FXComposite* parent) override;
};

class FXKWizardSwitcher : public FXKWizardContainer {
 public:
  using FXKWizardContainer::FXKWizardContainer;
  FX::FXComposite* createWidget(FX::FXComposite* parent) override;
};

// A vertically scrolling area inside a line frame.
class FXKWizardScrollItem : public FXKWizardContainer {
 public:
  FXKWizardScrollItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label);
  FX::FXComposite* createWidget(FX::FXComposite* parent) override;
};

class FXKWizardMatrixItem : public FXKWizardContainer {
 public:
  // `count` columns (rows with MATRIX_BY_ROWS in the layout).
  FXKWizardMatrixItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label, FX::FXint count);
  FX::FXComposite* createWidget(FX::FXComposite* parent) override;

 private:
  FX::FXint count_;
};

// A group of radios bound to one int: the id of the chosen radio.
class FXKWizardChooseItem : public FXKWizardContainer {
 public:
  FXKWizardChooseItem(FXKWizardContainer* previous, int32_t* binding, const FXWString& label);
  FX::FXComposite* createWidget(FX::FXComposite* parent) override;
  // Spreads the choices: 45 / (children + 1) pixels apart.
  void finishWidget(FX::FXComposite* composite) override;
};

// Packer kinds: the top-level containers after a packer go into its
// composite, up to a packer of kind 5.
enum : int32_t {
  WIZPACK_HORIZONTAL = 1,
  WIZPACK_VERTICAL = 2,
  WIZPACK_MATRIX = 3,
  WIZPACK_SCROLL = 4,
  WIZPACK_END = 5
};

class FXKWizardItemsPacker : public FXKWizardContainer {
 public:
  // A kind outside 1 to 5 acts as kind 5, so the containers after it keep a parent.
  FXKWizardItemsPacker(FXKWizardContainer* previous, int32_t kind, FX::FXuint layout, FX::FXint count, FX::FXint x,
                       FX::FXint y, FX::FXint width, FX::FXint height, FX::FXint padLeft, FX::FXint padRight,
                       FX::FXint padTop, FX::FXint padBottom, FX::FXint hSpacing, FX::FXint vSpacing);
  FX::FXComposite* createWidget(FX::FXComposite* parent) override;
  void onEnter() override;

 private:
  FX::FXint count_;
  FX::FXint x_, y_, width_, height_;
  FX::FXScrollWindow* scroll_ = nullptr;
};
