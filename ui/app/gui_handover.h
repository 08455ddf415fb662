// gui_handover.h --- running a piece of work on the GUI thread for a worker, and waiting for it
#pragma once

#include <fx.h>

#include <deque>
#include <functional>
#include <mutex>

class GuiHandover : public FX::FXObject {
  FXDECLARE(GuiHandover)

 public:
  enum { ID_SIGNAL = 1 };

  // Made on the GUI thread after the application's create.
  explicit GuiHandover(FX::FXApp* app);
  ~GuiHandover() override;

  // Runs `work` on the GUI thread the next time its loop waits, and returns
  // when it is done. The caller must not hold the application's mutex.
  void run(const std::function<void()>& work);

  long onSignal(FX::FXObject*, FX::FXSelector, void*);

 protected:
  GuiHandover() = default;

 private:
  struct Request {
    const std::function<void()>* work;
    FX::FXSemaphore done{0};
  };
  FX::FXGUISignal* signal_ = nullptr;
  std::mutex queueMutex_;
  std::deque<Request*> queue_;
};
