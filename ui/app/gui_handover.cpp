// gui_handover.cpp --- worker-to-GUI hand-over through an FXGUISignal and a semaphore
//
// Notes: a request may itself run a modal loop (a message box); while it
// does, the loop keeps reading the signal, so a second worker's request is
// served nested inside the first, and each waits only for its own.
#include "ui/app/gui_handover.h"

FXDEFMAP(GuiHandover) GuiHandoverMap[] = {
    FXMAPFUNC(FX::SEL_IO_READ, GuiHandover::ID_SIGNAL, GuiHandover::onSignal),
};
FXIMPLEMENT(GuiHandover, FX::FXObject, GuiHandoverMap, ARRAYNUMBER(GuiHandoverMap))

GuiHandover::GuiHandover(FX::FXApp* app) : signal_(new FX::FXGUISignal(app, this, ID_SIGNAL)) {}

GuiHandover::~GuiHandover() { delete signal_; }

void GuiHandover::run(const std::function<void()>& work) {
  Request request;
  request.work = &work;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(&request);
  }
  signal_->signal();
  request.done.wait();
}

long GuiHandover::onSignal(FX::FXObject*, FX::FXSelector, void*) {
  for (;;) {
    Request* request = nullptr;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      if (queue_.empty()) break;
      request = queue_.front();
      queue_.pop_front();
    }
    (*request->work)();
    request->done.post();
  }
  return 1;
}
