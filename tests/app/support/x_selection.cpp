// x_selection.cpp --- reading the primary selection of the test display
#include "tests/app/support/x_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>

#include "tests/support/wait.h"

namespace stvtest {

// Asks the owner of the primary selection to store it as a string on a small window of its own
// connection, then reads it from there; each early end gives an empty text.
std::string primary_selection() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return {};
  // The window is never mapped; it only receives the answer and holds the property.
  const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  const Atom property = XInternAtom(display, "STV_SELECTION", False);
  XConvertSelection(display, XA_PRIMARY, XA_STRING, property, window, CurrentTime);
  XFlush(display);
  std::string text;
  XEvent event;
  // The owner answers once it has handled what came before the request.
  const bool answered = wait_while_working(
      [&] { return XCheckTypedWindowEvent(display, window, SelectionNotify, &event); }, nullptr,
      std::chrono::milliseconds(50));
  // Without an owner, or when it refuses, the answer names no property.
  if (answered && event.xselection.property != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    // The length counts units of four bytes: at most 4 MiB are read.
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &left,
                           &data) == Success &&
        data != nullptr) {
      text.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return text;
}

}  // namespace stvtest
