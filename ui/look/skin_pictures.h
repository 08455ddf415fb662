// skin_pictures.h --- the skin's picture table and the picture set all skins share
//
// Entries are numbered as the skin's hooks name them. Each picture is a strip
// of states stacked vertically; a picture that is missing or has another size
// than its entry is left out, and the hooks that need it answer false.
#pragma once

#include <fx.h>

#include <array>
#include <memory>

#include "ui/look/pixel_canvas.h"

struct SkinPictureEntry {
  const char* resource;  // PNG resource name; null: the entry is always empty
  int width;
  int height;
  int states;             // rows of the strip
  FX::FXuint options;     // PICTURE_* bits
};

constexpr int kSkinPictureCount = 35;
// The table, by entry number.
const std::array<SkinPictureEntry, kSkinPictureCount>& skinPictureTable();

// Entries the hooks draw from.
enum SkinPicture {
  SKIN_BUTTON = 7,
  SKIN_RADIO = 8,
  SKIN_CHECK = 9,
  SKIN_ARROWS = 10,
  SKIN_SCROLL_BUTTON = 11,
  SKIN_TROUGH_V = 12,
  SKIN_TROUGH_H = 13,
  SKIN_THUMB_V = 14,
  SKIN_THUMB_H = 15,
  SKIN_GRIP_V = 16,
  SKIN_GRIP_H = 17,
  SKIN_PROGRESS_CHUNK = 19,
  SKIN_PROGRESS_FRAME = 20,
  SKIN_HEADER = 21,
  SKIN_HEADER_FILLER = 22,
  SKIN_DRAG_CORNER = 27,
  SKIN_MENU_BUTTON = 28,
  SKIN_SLIDER_GROOVE = 30,
  SKIN_SLIDER_UP = 33,
  SKIN_SLIDER_DOWN = 34,
};

// Checks a PNG's header against its entry: empty when it fits, else why not.
std::string checkSkinPicture(const SkinPictureEntry& entry, const unsigned char* png, size_t size);

// The pictures, decoded once; their pixels stay on the client.
class SkinPictureSet {
 public:
  // Reads every picture through the resource lookup; `app` owns the images'
  // display side.
  explicit SkinPictureSet(FX::FXApp* app);
  ~SkinPictureSet();

  // The picture of `entry`; invalid when it is missing or of the wrong size.
  FXKPicture picture(int entry) const;
  int rowHeight(int entry) const;

  // The images' display resources (pixels are kept either way).
  void create();
  void destroy();

  // How many sets exist in this process (for the shared-lifetime check).
  static int living();

 private:
  std::array<std::unique_ptr<FX::FXImage>, kSkinPictureCount> images_;
};
