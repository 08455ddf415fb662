// media_prompt.h --- MediaPrompt: the user's answer when the archive needs another volume or a medium fails
//
// One per application; the archive writers and readers call it from the
// thread they run on (the commit's worker, or the GUI thread when a page
// opens an archive). The message box hands a worker's question over to the
// GUI thread.
#pragma once

#include <fx.h>

#include <cstdint>

#include "backup/archive/next_volume.h"
#include "library/fxwstring.h"

class TallowinApp;

// Whether the archive of the last image creation is on a medium the user
// swaps (a removable drive or a CD); readers opened later see the same value.
extern uint8_t mediaIsRemovable;

// The volume layer's status as a sentence ending in a blank: 0 none, 1 to 15
// their texts, anything above "Unknown error occurred. ".
FXWString mediaStatusText(uint8_t status);

// What is asked about volume `volume` after `status` (0: the next volume is
// needed), on removable media or not; `description` is the status's text.
struct MediaQuestion {
  uint8_t kind = 0;          // message-box kind
  uint32_t titleMessage = 0;  // 0: an empty title
  FXWString text;
  FX::FXuint buttons = 0;
  FX::FXuint goOn = 0;  // the button that answers "go on"
};
MediaQuestion mediaQuestion(uint32_t volume, uint8_t status, bool removable, const FXWString& description);

class MediaPrompt : public backupmedia::NextVolumeCallback {
 public:
  explicit MediaPrompt(TallowinApp* app) : application(app) {}

  // True when the medium or file is ready and the archive layer should try
  // again; false cancels (and marks the application's request cancelled).
  bool askNextVolume(uint32_t volume, uint8_t status) override;
  // The status's text into `text`; `removable` is not used.
  virtual void describeMediaStatus(uint8_t status, FXWString& text, bool removable);

  TallowinApp* application;

 protected:
  // Shows the question modally over `owner` and answers the pressed button.
  virtual FX::FXuint ask(FX::FXWindow* owner, const MediaQuestion& question);
};
