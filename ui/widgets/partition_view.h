// partition_view.h --- FXKPartitionView: the partitions of one disk as a bar of boxes
//
// One box per volume or stretch of unallocated space, each 24 pixels wide
// plus a share of the rest in proportion to its size; when the bar is
// narrower than the minimums it scrolls. The user picks boxes with the mouse
// or the keyboard; the target hears SEL_SELECTED and SEL_DESELECTED (with
// notification), SEL_CHANGED from markAll and SEL_DOUBLECLICKED, each with
// the item's index as data. The view only reads the engine and leaves its
// position as it was.
#pragma once

#include <fx.h>

#include "ui/widgets/partition_view_item_list.h"

// Own options, above the scroll area's and the layout's bits.
constexpr FX::FXuint PARTVIEW_DISPLAY_ONLY = 0x01000000;  // shown enabled; nothing is selected
constexpr FX::FXuint PARTVIEW_PRIMARY = 0x02000000;       // primary volumes can be chosen
constexpr FX::FXuint PARTVIEW_LOGICAL = 0x04000000;       // other volumes can be chosen
constexpr FX::FXuint PARTVIEW_UNALLOCATED = 0x08000000;   // unallocated space can be chosen
constexpr FX::FXuint PARTVIEW_MULTIPLE = 0x10000000;      // selecting toggles; several may be selected
constexpr FX::FXuint PARTVIEW_CROSS_MARK = 0x20000000;    // selection shown by the red cross
constexpr FX::FXuint PARTVIEW_CHECK_MARK = 0x40000000;    // selection shown by the check mark (cross wins)
constexpr FX::FXuint PARTVIEW_IN_USE = 0x80000000;        // only items in use can be chosen

class FXKPartitionView : public FX::FXScrollArea, public PartitionViewItemList {
  FXDECLARE(FXKPartitionView)

 public:
  FXKPartitionView(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
                   FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0);
  ~FXKPartitionView() override;

  void create() override;
  void layout() override;
  bool canFocus() const override;
  FX::FXint getDefaultWidth() override;
  FX::FXint getDefaultHeight() override;
  FX::FXint getHeightForWidth(FX::FXint w) override;
  FX::FXint getContentWidth() override;
  FX::FXint getContentHeight() override;

  // Shows disk `number` (0: the engine's current disk); reloads when it changes.
  void setDisk(uint32_t number);
  // Rereads the items from the engine and lays them out again.
  void reload();
  // Rereads the three colours from the settings store.
  void readColors();
  // Recolours the items of `kind` (PARTITION_COLOR_*) when the colour changes.
  void setColor(int kind, FX::FXColor color);

  void selectItem(int index, bool notify);
  void selectAll(bool notify);
  void deselectAll(bool notify);
  void markAll(bool notify);
  void selectItemById(const FXKPartitionItemId& id, bool notify);
  void setCurrentItem(int index);
  void makeItemVisible(int index);
  // Repaints item `index`.
  void updateItem(int index);

  int getNumVisible() const;
  bool isAllSelected() const;
  // The first selected index after `index`, -1 when none.
  int getNextSelected(int index) const;
  // The shown item at (x, y) of the content, strictly inside its box less 2
  // pixels; false when none.
  bool hitItem(FX::FXint x, FX::FXint y, int& index) const;
  bool isItemEnabled(const FXKPartitionViewItem& item) const;
  // Height of a box: two text lines and the colour and usage bars.
  FX::FXint boxHeight() const;

  void append(FXKPartitionViewItem* item) override;
  void clear() override;
  void itemChanged(int index) override { updateItem(index); }

  long onPaint(FX::FXObject*, FX::FXSelector, void*);
  long onLeftBtnPress(FX::FXObject*, FX::FXSelector, void*);
  long onMotion(FX::FXObject*, FX::FXSelector, void*);
  long onKeyPress(FX::FXObject*, FX::FXSelector, void*);
  long onKeyRelease(FX::FXObject*, FX::FXSelector, void*);
  long onFocusIn(FX::FXObject*, FX::FXSelector, void*);
  long onFocusOut(FX::FXObject*, FX::FXSelector, void*);
  long onQueryTip(FX::FXObject*, FX::FXSelector, void*);

 protected:
  FXKPartitionView() = default;

 private:
  void layoutItems();
  // The nearest enabled shown item before (step -1) or after (step 1) the current one; -1 when none.
  int neighbour(int step) const;
  const char* selectedMarkName() const;

  FX::FXFont* font_ = nullptr;
};
