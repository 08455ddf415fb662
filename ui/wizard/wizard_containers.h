// wizard_containers.h --- the containers of a wizard page's item tree
//
// A page's tree is a chain of top-level containers (each constructor takes
// the one before it), each holding leaf items and now and then a further
// container. A container owns its children and makes one composite for them
// when the page is built; a choose group binds its radios to one int
// variable of the wizard.
//
// A nested container is no group of its own: its children share the
// numbering and the group index of the top-level container they sit in, so
// one control selector reaches a child at any depth, and every operation of
// a container goes on through the containers among its children.
#pragma once

#include <fx.h>

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/wizard/wizard_item.h"

class FXKTextView;

class FXKWizardContainer {
 public:
  FXKWizardContainer(FXKWizardContainer* previous, int32_t* binding, const FXWString& label);
  virtual ~FXKWizardContainer();
  FXKWizardContainer(const FXKWizardContainer&) = delete;
  FXKWizardContainer& operator=(const FXKWizardContainer&) = delete;

  // Takes ownership of `item` and appends it.
  void addItem(FXKWizardItem* item);
  // Takes ownership of `container`, made without a previous container, and
  // appends it as a child.
  void addItem(FXKWizardContainer* container);
  // Shows `text` in the label view that exists; the stored label stays.
  void setLabel(const FXWString& text);
  void setPadding(FX::FXint left, FX::FXint right, FX::FXint top, FX::FXint bottom);
  void setSpacing(FX::FXint vertical, FX::FXint horizontal);
  void setLayout(FX::FXuint options) { layout = options; }
  // The first leaf child with this id, at any depth (depth first), or null.
  FXKWizardItem* findChild(int32_t id) const;

  // Before the first build: children with id -1 are numbered after the
  // largest id of the whole tree below, and every child without a variable
  // takes the binding of the nearest container that has one.
  void prepareChildren();
  // Makes the label, the composite and the children's widgets in `parent`,
  // with `target` and selectors of group `group`. Answers the composite.
  FX::FXComposite* build(FX::FXComposite* parent, FX::FXObject* target, int32_t group);
  // The page's widgets are about to be destroyed: every child hears it.
  void widgetsGone();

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
  // As onChildChanged; a child of a nested container is handed to that
  // container's own operation of the same kind.
  virtual bool onChildUpdated(int32_t id);
  virtual bool onChildSelected(int32_t id);
  virtual bool onChildDeselected(int32_t id);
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

 private:
  // This container when a leaf child of its own has the id, else the
  // container among its children whose tree holds it first, else null.
  FXKWizardContainer* holderOf(int32_t id);
  int32_t largestChildId() const;
  void numberChildren(int32_t& highest);
  void adoptBindings(int32_t* inherited);
};

// A container among another container's children; owns it.
class FXKWizardNestedItem : public FXKWizardItem {
 public:
  explicit FXKWizardNestedItem(FXKWizardContainer* container);
  ~FXKWizardNestedItem() override;
  FXKWizardContainer* nested() const override { return container_; }
  // The container shows its own label, above its composite.
  FX::FXComposite* createFrame(FX::FXComposite* parent) override { return parent; }
  void createWidget(FX::FXComposite* composite, FX::FXObject* target, FX::FXSelector selector) override;
  void onWidgetsGone() override { container_->widgetsGone(); }
  void writeValue() override { container_->update(); }
  void onEnter() override { container_->onEnter(); }
  void enable() override { container_->enable(); }
  void disable() override { container_->disable(); }

 private:
  FXKWizardContainer* container_;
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
