// skin.cpp --- FXKSkin: the shared picture set, colours, sizes, and the chunk layout of progress bars
#include "ui/look/skin.h"

#include <mutex>

using namespace FX;

namespace {

// One picture set while any skin lives.
std::mutex sharedLock;
// A weak reference, so this variable does not keep the pictures alive; once the last skin is gone,
// lock() yields null and the next skin loads them anew.
std::weak_ptr<SkinPictureSet> sharedPictures;

std::shared_ptr<SkinPictureSet> acquirePictures(FXApp* app) {
  // Held over both the check and the loading, so two skins made at once cannot load a set each.
  std::lock_guard<std::mutex> hold(sharedLock);
  std::shared_ptr<SkinPictureSet> set = sharedPictures.lock();
  if (!set) {
    set = std::make_shared<SkinPictureSet>(app);
    sharedPictures = set;
  }
  return set;
}

}  // namespace

bool isHot(FXWindow* widget) { return widget->getApp()->getCursorWindow() == widget; }

FXKSkin::FXKSkin(FXApp* app) : app_(app), pictures_(acquirePictures(app)) {}

FXKSkin::~FXKSkin() {
  std::lock_guard<std::mutex> hold(sharedLock);
  // Released by hand while the lock is held; left to the member's own destructor, it would go
  // after the lock had been given up.
  pictures_.reset();
}

void FXKSkin::create() { pictures_->create(); }

void FXKSkin::destroy() { pictures_->destroy(); }

bool FXKSkin::getColor(FXColor& out, int index) {
  switch (index) {
    case 0: out = 0xFFE6F6F8; return true;
    case 1: out = 0xFF743C00; return true;
    case 2: out = 0xFFFFFFFF; return true;
    case 8: out = kLineColor; return true;
    default: return false;
  }
}

bool FXKSkin::getCheckSize(int& size, int kind) {
  const FXKPicture picture = pictures_->picture(kind == CHECK_KIND_RADIO ? SKIN_RADIO : SKIN_CHECK);
  if (!picture.valid()) return false;
  size = picture.width;
  return true;
}

bool FXKSkin::getScrollbarSize(int& size) {
  const FXKPicture picture = pictures_->picture(SKIN_SCROLL_BUTTON);
  size = picture.valid() ? picture.width : 15;
  return true;
}

int ProgressChunks::drawn(FXuint progress, FXuint total) const {
  if (total == 0 || fit == 0) return 0;
  // The product needs 64 bits. It rounds down, and the cap covers progress beyond the total: 50 of
  // 120 with 20 chunks gives 8.
  const uint64_t n = uint64_t(progress) * uint64_t(fit) / total;
  return static_cast<int>(std::min<uint64_t>(n, fit));
}

ProgressChunks progressChunks(int barWidth, int frameWidth, int chunkWidth) {
  ProgressChunks chunks;
  chunks.corner = frameWidth / 2;
  chunks.inner = barWidth - 2 * chunks.corner;
  // A bar 200 wide with a frame picture of 7 and chunks of 8 has corner 3, inner width 194 and 24
  // chunks.
  chunks.fit = (chunkWidth > 0 && chunks.inner >= chunkWidth) ? chunks.inner / chunkWidth : 0;
  return chunks;
}
