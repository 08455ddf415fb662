// korvane_app.cpp --- FXKorvaneApp: settings, picture caches, single instance, GUI hand-over
//
// Notes: the toolkit keeps a registry of its own in ~/.foxrc; no setting of
// the system goes through it. The instance channel is a per-user socket (see
// platform/win32/instance_channel.h): only one byte is ever read from it and
// nothing from it is trusted as a pointer.
#include "ui/app/korvane_app.h"

#include <cassert>
#include <cstdlib>

#include <FXPNGIcon.h>
#include <FXPNGImage.h>

#include "library/fxwstring_fox.h"
#include "library/locale_format.h"
#include "library/resource_lookup.h"
#include "library/settings.h"
#include "platform/win32/instance_channel.h"
#include "ui/app/gui_handover.h"
#include "ui/look/look.h"
#include "ui/look/skin.h"

FXDEFMAP(FXKorvaneApp) FXKorvaneAppMap[] = {
    FXMAPFUNC(FX::SEL_IO_READ, FXKorvaneApp::ID_INSTANCE, FXKorvaneApp::onInstanceRequest),
};
FXIMPLEMENT(FXKorvaneApp, FX::FXApp, FXKorvaneAppMap, ARRAYNUMBER(FXKorvaneAppMap))

namespace {

constexpr char kClassSuffix[] = "FX_DUMMY_APPLICATION_WINDOW";
constexpr size_t kClassNameLimit = 255;
// How long a starting instance waits for the running one to answer.
constexpr int kActivateTimeoutMs = 5000;

// The system's picture options, as the toolkit's image options.
FX::FXuint pictureOptions(FX::FXuint options) {
  if (options == 0) options = PICTURE_DEFAULT;
  return (options & PICTURE_DEFAULT) != 0 ? FX::IMAGE_KEEP : 0;
}

}  // namespace

FXKorvaneApp::FXKorvaneApp() : FX::FXApp("", ""), guiThread_(std::this_thread::get_id()) {}

FXKorvaneApp::FXKorvaneApp(const FXWString& name, const FXWString& vendor, const char* classPrefix)
    : FX::FXApp(toFXString(name), toFXString(vendor)),
      settings_(std::make_unique<FXKRegistry>(name, vendor)),
      guiThread_(std::this_thread::get_id()) {
  if (classPrefix != nullptr) className_ = classPrefix;
  className_ += kClassSuffix;
  if (className_.size() > kClassNameLimit) className_.resize(kClassNameLimit);
}

FXKorvaneApp::~FXKorvaneApp() {
  instance_channel::close(instanceSocket_, instancePath_);
  for (auto& [key, image] : imageCache_) delete image;
  for (auto& [key, icon] : iconCache_) delete icon;
  for (auto& [key, icon] : namedIconCache_) delete icon;
  boldFont_.reset();
  handover_.reset();
  look_.reset();
}

void FXKorvaneApp::init(int& argc, char** argv, bool connect) {
  FX::FXApp::init(argc, argv, connect);
  if (settings_) settings_->readAll();
  if (getDisplay() != nullptr) chooseLook();
}

void FXKorvaneApp::chooseLook() {
  // The visual is made early so that its depth is known before any widget.
  FX::FXVisual* visual = getDefaultVisual();
  visual->create();
  if (skinFitsDepth(visual->getDepth())) {
    look_ = std::make_unique<FXKSkin>(this);
  } else {
    look_ = std::make_unique<FXKLook>();
  }
  // Every frame and packer takes the border colour when it is built.
  FX::FXColor border = 0;
  if (look_->getColor(border, 8)) setBorderColor(border);
}

void FXKorvaneApp::exit(FX::FXint code) {
  if (settings_) settings_->writeAll();
  FX::FXApp::exit(code);
}

void FXKorvaneApp::checkSingleInstance() {
  if (className_.empty()) return;
  instancePath_ = instance_channel::socketPath(className_);
  switch (instance_channel::activate(instancePath_, kActivateTimeoutMs)) {
    case instance_channel::Probe::Activated:
      std::exit(1);
    case instance_channel::Probe::NotASocket:
      FX::fxerror("Failed to register class with code %d: %s is not a socket\n", ENOTSOCK,
                  instancePath_.c_str());
      break;
    case instance_channel::Probe::NoWindow:
      // Another instance runs but shows nothing: this one runs as well,
      // without taking over the channel.
      instancePath_.clear();
      return;
    case instance_channel::Probe::NoInstance:
      break;
  }
  instanceSocket_ = instance_channel::listen(instancePath_);
  if (instanceSocket_ < 0) {
    FX::fxerror("Failed to create dummy window with code %d: %s\n", errno, instancePath_.c_str());
  }
}

void FXKorvaneApp::create() {
  checkSingleInstance();
  initLocaleFormats();
  FX::FXApp::create();
  if (look_) look_->create();
  installEngineHooks();
  handover_ = std::make_unique<GuiHandover>(this);
  if (instanceSocket_ >= 0) addInput(instanceSocket_, FX::INPUT_READ, this, ID_INSTANCE);
}

void FXKorvaneApp::destroy() {
  if (instanceSocket_ >= 0) {
    removeInput(instanceSocket_, FX::INPUT_READ);
    instance_channel::close(instanceSocket_, instancePath_);
    instanceSocket_ = -1;
  }
  restoreEngineHooks();
  if (look_) look_->destroy();
  FX::FXApp::destroy();
  doneLocaleFormats();
}

long FXKorvaneApp::onInstanceRequest(FX::FXObject*, FX::FXSelector, void*) {
  int connection = instance_channel::acceptRequest(instanceSocket_);
  if (connection < 0) return 1;
  FX::FXWindow* window = getActivationWindow();
  if (window != nullptr && window->id() != 0) {
    auto* top = dynamic_cast<FX::FXTopWindow*>(window);
    if (top != nullptr && top->isMinimized()) {
      top->restore();
    } else {
      // The toolkit still counts a window that was unmapped behind its back
      // as shown; hiding it first makes show map it again.
      window->hide();
    }
    window->show();
    window->raise();
    if (top != nullptr) top->setFocus();
    flush();
  }
  instance_channel::reply(connection, window != nullptr);
  return 1;
}

FX::FXImage* FXKorvaneApp::getImage(const void* pngData, FX::FXuint options) {
  auto it = imageCache_.find(pngData);
  if (it != imageCache_.end()) return it->second;
  auto* image = new FX::FXPNGImage(this, pngData, pictureOptions(options));
  imageCache_[pngData] = image;
  return image;
}

FX::FXIcon* FXKorvaneApp::getIcon(const void* source, FX::FXuint options, FX::FXColor transparent, bool byName) {
  if (!byName) {
    auto it = iconCache_.find(source);
    if (it != iconCache_.end()) return it->second;
    auto* icon = new FX::FXPNGIcon(this, source, transparent, pictureOptions(options));
    iconCache_[source] = icon;
    return icon;
  }
  std::string name = source != nullptr ? static_cast<const char*>(source) : "";
  auto it = namedIconCache_.find(name);
  if (it != namedIconCache_.end()) return it->second;
  auto* icon = new FX::FXPNGIcon(this, nullptr, transparent, pictureOptions(options));
  uint64_t size = 0;
  if (uint8_t* data = load_resource(name.c_str(), &size)) {
    FX::FXMemoryStream stream;
    stream.open(FX::FXStreamLoad, static_cast<FX::FXuval>(size), data);
    icon->loadPixels(stream);
    stream.close();
    delete[] data;
  }
  namedIconCache_[name] = icon;
  return icon;
}

void FXKorvaneApp::lockGui() {
  if (isGuiThread() || !handover_) return;
  // One worker at a time: a second one waits here for its turn.
  guiOwner_.lock();
  handover_->park();
  guiHolder_ = std::this_thread::get_id();
  guiLocked_ = true;
}

void FXKorvaneApp::unlockGui() {
  if (isGuiThread() || !handover_ || !guiLocked_) return;
  guiLocked_ = false;
  guiHolder_ = std::thread::id();
  handover_->unpark();
  guiOwner_.unlock();
}

void FXKorvaneApp::callOnGuiThread(const std::function<void()>& work) {
  if (isGuiThread() || !handover_) {
    if (isGuiThread()) work();
    return;
  }
  // The GUI thread could never answer while this worker holds it.
  assert(!holdsGui());
  handover_->run(work);
}

FX::FXuint FXKorvaneApp::runOnGuiThread(FX::FXDialogBox* dialog, FX::FXuint placement) {
  FX::FXuint result = 0;
  callOnGuiThread([&] { result = onGuiThreadCall(0, dialog, placement); });
  return result;
}

FX::FXuint FXKorvaneApp::onGuiThreadCall(FX::FXuint flag, FX::FXDialogBox* dialog, FX::FXuint placement) {
  if (flag != 0 || dialog == nullptr) return 0;
  FX::FXuint result = dialog->execute(placement);
  // The toolkit's execute leaves the native windows alive: they must die
  // here, on the GUI thread, before the worker deletes the object.
  dialog->destroy();
  return result;
}

FX::FXFont* FXKorvaneApp::getBoldFont() {
  if (!boldFont_) {
    FX::FXFontDesc desc;
    getNormalFont()->getFontDesc(desc);
    desc.weight = FX::FXFont::Bold;
    boldFont_ = std::make_unique<FX::FXFont>(this, desc);
    if (getDisplay() != nullptr) boldFont_->create();
  }
  return boldFont_.get();
}

icu::BreakIterator* FXKorvaneApp::lineBreaks() {
  if (!lineBreaks_) {
    UErrorCode status = U_ZERO_ERROR;
    lineBreaks_.reset(icu::BreakIterator::createLineInstance(icu::Locale::getDefault(), status));
    if (U_FAILURE(status)) lineBreaks_.reset();
  }
  return lineBreaks_.get();
}

void applyToWindow(FX::FXWindow* window, const std::function<void()>& change) {
  // A window that is already gone needs no hand-over: a worker that reports
  // after the end must not wait for a GUI thread that may be waiting for it.
  if (window->id() == 0) return;
  auto guarded = [window, &change] {
    if (window->id() != 0) change();
  };
  if (FXKorvaneApp* app = FXKorvaneApp::of(window->getApp())) {
    app->callOnGuiThread(guarded);
  } else {
    guarded();
  }
}
