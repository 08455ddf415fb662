// korvane_app.h --- FXKorvaneApp: the application base of both programs
//
// Adds to the toolkit's application: one running instance per user and
// display, the system's settings store, shared caches of pictures made from
// PNG data, hooks through which a derived application connects the engine,
// and a hand-over that lets a worker thread show a modal dialog.
//
// Worker threads: lockGui parks the GUI thread inside a hand-over request
// (it then runs no toolkit code) until unlockGui; one worker at a time holds
// the GUI. A worker that holds it may build and delete toolkit objects, but
// must release it before runOnGuiThread.
#pragma once

#include <fx.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <unicode/brkiter.h>

#include "library/fxwstring.h"
#include "library/settings.h"

class GuiHandover;
class FXKLook;

// The system's own picture option: the picture keeps its pixels after it is
// made on the display. Never a toolkit IMAGE_* word.
constexpr FX::FXuint PICTURE_DEFAULT = 16;

class FXKorvaneApp : public FX::FXApp {
  FXDECLARE(FXKorvaneApp)

 public:
  enum { ID_INSTANCE = FX::FXApp::ID_LAST, ID_LAST };

  // `classPrefix` (null for none) names the program's instance channel:
  // prefix + "FX_DUMMY_APPLICATION_WINDOW".
  FXKorvaneApp(const FXWString& name, const FXWString& vendor, const char* classPrefix);
  ~FXKorvaneApp() override;

  // Reads the settings store after the toolkit's own start-up.
  void init(int& argc, char** argv, bool connect = true) override;
  // Single-instance check first: when a running instance brings its window
  // to the front, this process ends with exit code 1.
  void create() override;
  void destroy() override;
  // Writes the settings store back before the toolkit ends.
  void exit(FX::FXint code = 0) override;

  // The look the system's widgets ask before they draw: chosen when the
  // display opens (the plain look below 9 bits per pixel, else the skin),
  // null before that; owned by the application.
  FXKLook* look() const { return look_.get(); }

  // The system's settings store (the toolkit's own registry is not used).
  FXKRegistry& settings() { return *settings_; }
  bool hasSettings() const { return settings_ != nullptr; }
  const std::string& className() const { return className_; }

  // Pictures are shared and cached by the address of their PNG data (or by
  // resource name): callers give them back through release and never delete
  // them. A picture is not made on the display by the cache.
  FX::FXImage* getImage(const void* pngData, FX::FXuint options = 0);
  // With `byName`, `source` is a resource name (const char*); a resource that
  // cannot be read gives an icon without pixels, cached like any other.
  FX::FXIcon* getIcon(const void* source, FX::FXuint options, FX::FXColor transparent, bool byName);
  // Cached pictures live as long as the application.
  void release(FX::FXObject*) {}

  virtual void installEngineHooks() {}
  virtual void restoreEngineHooks() {}
  // The window a second start brings to the front; none in the base.
  virtual FX::FXWindow* getActivationWindow() { return nullptr; }

  void lockGui();
  void unlockGui();
  // Executes `dialog` modally on the GUI thread and answers its result; the
  // dialog's native windows are destroyed again on the GUI thread.
  FX::FXuint runOnGuiThread(FX::FXDialogBox* dialog, FX::FXuint placement);
  virtual FX::FXuint onGuiThreadCall(FX::FXuint flag, FX::FXDialogBox* dialog, FX::FXuint placement);
  // Runs `work` on the GUI thread and waits for it; on the GUI thread runs it
  // at once.
  void callOnGuiThread(const std::function<void()>& work);
  bool isGuiThread() const { return std::this_thread::get_id() == guiThread_; }
  bool guiLocked() const { return guiLocked_; }
  // Whether the calling thread holds the GUI.
  bool holdsGui() const { return guiLocked_ && guiHolder_.load() == std::this_thread::get_id(); }

  // The bold variant of the normal font and the line-break iterator of the
  // default locale, made on first use (GUI thread).
  FX::FXFont* getBoldFont();
  icu::BreakIterator* lineBreaks();

  long onInstanceRequest(FX::FXObject*, FX::FXSelector, void*);

  // The application object, when it is an FXKorvaneApp.
  static FXKorvaneApp* of(FX::FXApp* app) { return dynamic_cast<FXKorvaneApp*>(app); }

 protected:
  FXKorvaneApp();

 private:
  void checkSingleInstance();

  std::string className_;
  void chooseLook();

  std::unique_ptr<FXKRegistry> settings_;
  std::unique_ptr<FXKLook> look_;
  std::map<const void*, FX::FXImage*> imageCache_;
  std::map<const void*, FX::FXIcon*> iconCache_;
  std::map<std::string, FX::FXIcon*> namedIconCache_;
  std::unique_ptr<GuiHandover> handover_;
  std::unique_ptr<FX::FXFont> boldFont_;
  std::unique_ptr<icu::BreakIterator> lineBreaks_;
  std::thread::id guiThread_;
  std::mutex guiOwner_;  // held by the worker that holds the GUI
  std::atomic<bool> guiLocked_{false};
  std::atomic<std::thread::id> guiHolder_{};
  int instanceSocket_ = -1;
  std::string instancePath_;
};

// Applies `change` to `window` on the GUI thread, from any thread, and
// returns once it is done; nothing when the window has no native window (the
// setters of the progress dialogs).
void applyToWindow(FX::FXWindow* window, const std::function<void()>& change);
