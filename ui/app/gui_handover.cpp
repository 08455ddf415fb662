// gui_handover.cpp --- worker-to-GUI hand-over through an FXGUISignal and semaphores
//
// Notes: a request may itself run a modal loop (a message box); while it
// does, the loop keeps reading the signal, so a second worker's request is
// served nested inside the first, and each waits only for its own.
//
// Parking does not rely on the toolkit's application mutex: the toolkit's
// loop takes it back at once whenever its idle work keeps it from blocking,
// so a worker waiting for that mutex could wait for ever. A parked GUI thread
// waits inside a request instead, as the window procedure of the original
// waited on its release event.
#include "ui/app/gui_handover.h"

FXDEFMAP(GuiHandover) GuiHandoverMap[] = {
    FXMAPFUNC(FX::SEL_IO_READ, GuiHandover::ID_SIGNAL, GuiHandover::onSignal),
};
FXIMPLEMENT(GuiHandover, FX::FXObject, GuiHandoverMap, ARRAYNUMBER(GuiHandoverMap))

GuiHandover::GuiHandover(FX::FXApp* app) : signal_(new FX::FXGUISignal(app, this, ID_SIGNAL)) {}

GuiHandover::~GuiHandover() { delete signal_; }

void GuiHandover::submit(const std::shared_ptr<Request>& request) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(request);
  }
  signal_->signal();
}

void GuiHandover::run(const std::function<void()>& work) {
  auto request = std::make_shared<Request>();
  request->work = work;
  submit(request);
  request->done.wait();
}

void GuiHandover::park() {
  auto release = std::make_shared<FX::FXSemaphore>(0);
  auto request = std::make_shared<Request>();
  // The GUI thread reports that it is parked, then waits for the release.
  request->work = [request = request.get(), release] {
    request->done.post();
    release->wait();
  };
  submit(request);
  request->done.wait();
  release_ = release;
}

void GuiHandover::unpark() {
  std::shared_ptr<FX::FXSemaphore> release = std::move(release_);
  if (release) release->post();
}

long GuiHandover::onSignal(FX::FXObject*, FX::FXSelector, void*) {
  for (;;) {
    std::shared_ptr<Request> request;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (queue_.empty()) break;
      request = queue_.front();
      queue_.pop_front();
    }
    request->work();
    request->done.post();
  }
  return 1;
}
