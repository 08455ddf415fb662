// partition_sizer.h --- FXKPartitionSizer: a partition placed and sized by dragging inside its free region
//
// The follow box stands for the free region the engine offers the partition
// being edited; its box is that partition, drawn as the partition bar draws
// one. Every drag step becomes an engine command on the edited partition
// (new start, new size) and the sizer then rereads the edit from the
// engine, so the engine's alignment and size limits always win.
#pragma once

#include <fx.h>

#include "ui/widgets/follow_box.h"
#include "ui/widgets/partition_colors.h"
#include "ui/widgets/partition_view_item.h"

class FXKPartitionSizer : public FXKFollowBox {
  FXDECLARE(FXKPartitionSizer)

 public:
  FXKPartitionSizer(FX::FXComposite* parent, FX::FXObject* target = nullptr, FX::FXSelector selector = 0,
                    FX::FXuint options = 0, FX::FXint x = 0, FX::FXint y = 0, FX::FXint w = 0, FX::FXint h = 0,
                    FX::FXint padLeft = 0, FX::FXint padRight = 0, FX::FXint padTop = 0, FX::FXint padBottom = 0);

  // Rereads the edited partition, its free region and its size limits from
  // the engine; nothing while the engine's edit state is not valid.
  void refresh();
  // Rereads the three colours from the settings store.
  void readColors();

  FX::FXint getDefaultHeight() override;

  // The partition as the box shows it.
  const FXKPartitionViewItem& boxItem() const { return item_; }

  // Start and end in range units (sectors) of the free region, sent to the
  // engine as the edited partition's new start and size.
  bool setStart(uint32_t value) override;
  bool setEnd(uint32_t value) override;
  bool setSize(uint32_t value) override;
  // Sends the current start once more when the button goes up.
  bool finishDrag() override;
  void drawBox(FX::FXDC& dc, FX::FXint x, FX::FXint y, FX::FXint w, FX::FXint h) override;

 protected:
  FXKPartitionSizer() = default;

 private:
  // After a command: rereads the edit and answers true while it is valid.
  bool accepted();
  void applyColor();

  // Sectors per range unit; the range is in sectors.
  FX::FXint divisor_ = 1;
  FXKPartitionViewItem item_;
  PartitionColors colors_;
};
