// skin_pictures.cpp --- the 35 entries, PNG header checks and loading
//
// Notes: pictures are decoded with the toolkit's PNG reader into images that
// keep their pixels, because the painters read them on the client. The
// picture options here are the system's own bits, never handed to the toolkit.
#include "ui/look/skin_pictures.h"

#include <FXPNGImage.h>

#include <atomic>
#include <cstring>
#include <string>

#include "library/resource_lookup.h"

using namespace FX;

namespace {

// Loads the skin's pictures once and hands out their pixels by entry number. The constructor walks
// kTable, fetches each named resource, has checkSkinPicture() compare its header with the table,
// and decodes it into the image slot of the same index. A failure at any step leaves that slot
// null, and picture() then returns an empty value. The table and the slots share one numbering, so
// a picture's options and row height come from the table while its pixels come from the image.
constexpr FXuint kBlend = PICTURE_ALPHA | PICTURE_BLEND_BACK;  // 0x18

// The position of a row is its entry number, and the SkinPicture constants index it directly, so
// rows can't be reordered or removed. The row with the null name keeps place 18 so that the
// progress chunk stays at 19. Each height is a whole multiple of its states: the check strip has
// 192 / 12 = 16 pixels per state.
const std::array<SkinPictureEntry, kSkinPictureCount> kTable = {{
    {"skin00-border.png", 11, 62, 1, PICTURE_BLEND_BACK},
    {"skin01-title.png", 66, 58, 2, PICTURE_BLEND_BACK},
    {"skin02-title-inactive.png", 66, 58, 2, PICTURE_BLEND_BACK},
    {"skin03-caption-close.png", 21, 168, 8, PICTURE_BLEND_BACK},
    {"skin04-caption-max.png", 21, 168, 8, PICTURE_BLEND_BACK},
    {"skin05-caption-min.png", 21, 168, 8, PICTURE_BLEND_BACK},
    {"skin06-caption-help.png", 21, 168, 8, PICTURE_BLEND_BACK},
    {"skin07-button.png", 20, 115, 5, kBlend},
    {"skin08-radio.png", 16, 128, 8, kBlend},
    {"skin09-check.png", 16, 192, 12, kBlend},
    {"skin10-arrows.png", 10, 160, 16, PICTURE_ALPHA},
    {"skin11-scroll-button.png", 17, 272, 16, PICTURE_BLEND_BACK},
    {"skin12-trough-vertical.png", 17, 68, 4, PICTURE_BLEND_BACK},
    {"skin13-trough-horizontal.png", 17, 68, 4, PICTURE_BLEND_BACK},
    {"skin14-thumb-vertical.png", 15, 88, 4, PICTURE_BLEND_BACK},
    {"skin15-thumb-horizontal.png", 22, 60, 4, PICTURE_BLEND_BACK},
    {"skin16-grip-vertical.png", 8, 32, 4, PICTURE_ALPHA},
    {"skin17-grip-horizontal.png", 8, 32, 4, PICTURE_ALPHA},
    {nullptr, 0, 0, 0, 0},
    {"skin19-progress-chunk.png", 10, 12, 1, kBlend},
    {"skin20-progress-frame.png", 9, 19, 1, kBlend},
    {"skin21-header.png", 18, 90, 5, 0},
    {"skin22-header-filler.png", 4, 17, 1, 0},
    {"skin23-panel.png", 66, 38, 1, PICTURE_BLEND_BACK},
    {"skin24-tab-a.png", 13, 104, 8, PICTURE_BLEND_BACK},
    {"skin25-tab-b.png", 13, 104, 8, PICTURE_BLEND_BACK},
    {"skin26-tab-c.png", 13, 104, 8, PICTURE_BLEND_BACK},
    {"skin27-drag-corner.png", 32, 17, 1, kBlend},
    {"skin28-menu-button.png", 15, 64, 4, PICTURE_BLEND_BACK},
    {"skin29-mark.png", 22, 20, 1, PICTURE_ALPHA},
    {"skin30-slider-groove.png", 7, 7, 1, kBlend},
    {"skin31-spin-up.png", 21, 55, 5, kBlend},
    {"skin32-spin-down.png", 21, 55, 5, kBlend},
    {"skin33-slider-up.png", 11, 105, 5, kBlend},
    {"skin34-slider-down.png", 11, 105, 5, kBlend},
}};

// Counts constructors run less destructors run. The unique_ptr members rule out copying a set, so
// no copy can slip past the count.
std::atomic<int> livingSets{0};

// Each byte is made unsigned before the shift, so a top byte of 0x80 or more doesn't shift into a
// sign bit. The bytes 00 00 00 A8 give 168.
unsigned bigEndian32(const unsigned char* p) {
  return (unsigned(p[0]) << 24) | (unsigned(p[1]) << 16) | (unsigned(p[2]) << 8) | unsigned(p[3]);
}

}  // namespace

const std::array<SkinPictureEntry, kSkinPictureCount>& skinPictureTable() { return kTable; }

// Needs an entry with a name, since the messages are built from it; the constructor skips the null
// row first.
std::string checkSkinPicture(const SkinPictureEntry& entry, const unsigned char* png, size_t size) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 24 bytes reach just past the height: 8 of signature, 4 of chunk length, 4 of chunk type, 4 of
  // width and 4 of height. The size test comes first so that the comparisons stay inside the
  // buffer.
  if (size < 24 || std::memcmp(png, kSignature, 8) != 0 || std::memcmp(png + 12, "IHDR", 4) != 0) {
    return std::string(entry.resource) + ": not a PNG picture";
  }
  const unsigned w = bigEndian32(png + 16), h = bigEndian32(png + 20);
  if (w != unsigned(entry.width) || h != unsigned(entry.height)) {
    return std::string(entry.resource) + ": " + std::to_string(w) + " x " + std::to_string(h) + ", expected " +
           std::to_string(entry.width) + " x " + std::to_string(entry.height);
  }
  return {};
}

SkinPictureSet::SkinPictureSet(FXApp* app) {
  ++livingSets;
  for (int i = 0; i < kSkinPictureCount; ++i) {
    const SkinPictureEntry& entry = kTable[i];
    if (entry.resource == nullptr) continue;
    uint64_t size = 0;
    std::unique_ptr<uint8_t[]> data(load_resource(entry.resource, &size));
    if (!data || !checkSkinPicture(entry, data.get(), size).empty()) continue;
    auto image = std::make_unique<FXPNGImage>(app, nullptr, IMAGE_KEEP);
    FXMemoryStream stream;
    stream.open(FXStreamLoad, static_cast<FXuval>(size), data.get());
    const bool loaded = image->loadPixels(stream);
    stream.close();
    // The decoded image is tested again because the header check reads only the declared size, not
    // whether the pixel data could be decoded.
    if (loaded && image->getData() != nullptr && image->getWidth() == entry.width &&
        image->getHeight() == entry.height) {
      images_[i] = std::move(image);
    }
  }
}

SkinPictureSet::~SkinPictureSet() { --livingSets; }

int SkinPictureSet::living() { return livingSets; }

// The pixel pointer is the image's own buffer, so it must not be used after the set is gone.
FXKPicture SkinPictureSet::picture(int entry) const {
  if (entry < 0 || entry >= kSkinPictureCount || !images_[entry]) return {};
  const FXImage& image = *images_[entry];
  return {image.getData(), image.getWidth(), image.getHeight(), kTable[entry].options};
}

// Works from the table alone, so it answers even when the picture failed to load. The entry must
// be within 0 to 34; the null row has no states and gives 0 instead of a division by zero.
int SkinPictureSet::rowHeight(int entry) const {
  const SkinPictureEntry& e = kTable[entry];
  return e.states > 0 ? e.height / e.states : 0;
}

void SkinPictureSet::create() {
  for (auto& image : images_) {
    if (image) image->create();
  }
}

void SkinPictureSet::destroy() {
  for (auto& image : images_) {
    if (image) image->destroy();
  }
}
