// backup_slider.cpp --- the compression level slider and the estimate descriptions
#include "app/create/backup_slider.h"

#include <cmath>

#include "app/create/compression_estimate.h"
#include "app/application/tallowin_app.h"
#include "app/wizard/tallowin_wizard.h"
#include "library/message_catalog.h"
#include "library/message_format.h"
#include "ui/text/text_view.h"

using namespace FX;

namespace {
// Ties the compression level to an estimate that two page descriptions share through the slider.
// The level's description refreshes the estimate for the bound level, while the split description
// only reads the stored size, so its file count reflects the last estimate made.
constexpr FXint kLowestLevel = 0, kHighestLevel = 9;
}  // namespace

BackupSlider::BackupSlider(FXKTallowinWizard* wizard, int32_t* level, FXuint options)
    : FXKWizardSlider(-1, FXWString(), FXWString(), options, level, kLowestLevel, kHighestLevel, 1), wizard(wizard) {}

void BackupSlider::estimate(int32_t level) {
  // A CD target adds the recorder's time for the whole medium.
  TallowinApp* app = wizard != nullptr ? wizard->application() : nullptr;
  // With no application to ask, the rate is 0 and no recording time is added.
  const uint32_t recordingRate = app != nullptr ? app->getRecordingRate() : 0;
  const CompressionEstimate result = estimateTime(dataSize, level, recordingRate);
  estimatedSize = result.size;
  estimateText = result.text;
}

BackupSliderDescription::BackupSliderDescription(FXKWizardContainer* source, int32_t* level, FXuint options,
                                                 BackupSlider* slider)
    : FXKWizardDescription(source, level, options), slider_(slider) {}

void BackupSliderDescription::writeValue() {
  const auto* level = static_cast<const int32_t*>(binding);
  if (slider_ == nullptr || level == nullptr) return;
  // Runs even without a view, because the split description reads the size stored here.
  slider_->estimate(*level);
  if (view() != nullptr) view()->setText(slider_->text());
}

BackupSplitterDescription::BackupSplitterDescription(FXKWizardContainer* source, int32_t* splitType, FXuint options,
                                                     BackupSlider* slider, const int64_t* splitSize)
    : FXKWizardDescription(source, splitType, options), slider_(slider), splitSize_(splitSize) {}

void BackupSplitterDescription::writeValue() {
  FXKWizardDescription::writeValue();
  const auto* type = static_cast<const int32_t*>(binding);
  // Type 1 alone goes on from the base call to set its own text, using a size of 0 when there is
  // no slider.
  if (type == nullptr || *type != 1 || view() == nullptr) return;
  const double size = slider_ != nullptr ? slider_->estimatedSize : 0;
  view()->setText(fixedSplitDescription(size, splitSize_ != nullptr ? *splitSize_ : 0));
}

FXWString fixedSplitDescription(double estimatedSize, int64_t splitSize) {
  FXWString text(messageText(1275));
  // Returns before the division below, so a size of zero yields the text without a count.
  if (splitSize <= 0) return text;
  // The added one covers the last, partly filled file: 1500 bytes in files of 700 gives 2 + 1 = 3,
  // while 500 bytes gives 1 and takes the other message.
  const double files = std::floor(estimatedSize / static_cast<double>(splitSize)) + 1;
  if (files <= 1) {
    text.append(FXWString(messageText(1277)));
  } else {
    FXWString count;
    formatMessage2(count, FXWString(messageText(1276)), FXFormattable(static_cast<int64_t>(files)), FXFormattable());
    text.append(count);
  }
  return text;
}
