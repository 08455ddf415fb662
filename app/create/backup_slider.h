// backup_slider.h --- the compression page's level slider and the estimates shown beside it
//
// BackupSlider keeps what the estimate needs: the amount of data to image
// (set when the compression page is entered) and the last estimate for the
// level. Its description shows that estimate; the split page's description
// divides the same estimated size by the chosen file size.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"
#include "ui/wizard/wizard_leaf_items.h"

class FXKTallowinWizard;

class BackupSlider : public FXKWizardSlider {
 public:
  // Levels 0 to 9 bound to `level`.
  BackupSlider(FXKTallowinWizard* wizard, int32_t* level, FX::FXuint options);

  // Fills the estimated size and text for `level`.
  void estimate(int32_t level);
  // The estimate's sentence (empty before the first estimate).
  const FXWString& text() const { return estimateText; }

  FXKTallowinWizard* wizard;
  double dataSize = 0;
  double estimatedSize = 0;
  FXWString estimateText;
};

// The compression page's description: the estimate for the bound level.
class BackupSliderDescription : public FXKWizardDescription {
 public:
  BackupSliderDescription(FXKWizardContainer* source, int32_t* level, FX::FXuint options, BackupSlider* slider);
  void writeValue() override;

 private:
  BackupSlider* slider_;
};

// The split page's description: the chosen method's text, and for a fixed
// size how many files the estimated archive makes.
class BackupSplitterDescription : public FXKWizardDescription {
 public:
  BackupSplitterDescription(FXKWizardContainer* source, int32_t* splitType, FX::FXuint options, BackupSlider* slider,
                            const int64_t* splitSize);
  void writeValue() override;

 private:
  BackupSlider* slider_;
  const int64_t* splitSize_;
};

// The fixed-size method's description for an archive of `estimatedSize`
// bytes in files of `splitSize` bytes (no count when `splitSize` is 0).
FXWString fixedSplitDescription(double estimatedSize, int64_t splitSize);
