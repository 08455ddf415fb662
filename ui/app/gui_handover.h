// gui_handover.h --- running a piece of work on the GUI thread for a worker
#pragma once

#include <fx.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class GuiHandover : public FX::FXObject {
  FXDECLARE(GuiHandover)

 public:
  enum { ID_SIGNAL = 1 };

  // Made on the GUI thread after the application's create.
  explicit GuiHandover(FX::FXApp* app);
  ~GuiHandover() override;

  // Runs `work` on the GUI thread the next time its loop turns, and returns
  // when it is done.
  void run(const std::function<void()>& work);

  // Parks the GUI thread: returns once the GUI thread sits in the hand-over
  // running no toolkit code, until unpark.
  void park();
  void unpark();

  long onSignal(FX::FXObject*, FX::FXSelector, void*);

 protected:
  GuiHandover() = default;

 private:
  struct Request {
    std::function<void()> work;
    FX::FXSemaphore done{0};
  };
  void submit(const std::shared_ptr<Request>& request);

  FX::FXGUISignal* signal_ = nullptr;
  std::mutex queueMutex_;
  std::deque<std::shared_ptr<Request>> queue_;
  // The GUI thread waits on this while parked.
  std::shared_ptr<FX::FXSemaphore> release_;
};
