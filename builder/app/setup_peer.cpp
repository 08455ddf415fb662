// setup_peer.cpp --- requests to setup over its instance channel, and raising its window
//
// Notes: the window id setup answers is outside input. It is looked at only
// through the display server, with errors caught (an id that names no window
// must not end this program), and only a top-level window that a user could
// see or de-iconify is touched.
#include "builder/app/setup_peer.h"

#include <fx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string>

#include "platform/win32/instance_channel.h"

namespace {

constexpr char kClassSuffix[] = "FX_DUMMY_APPLICATION_WINDOW";
constexpr size_t kClassNameBytes = 256;  // with the terminator
constexpr long kIconicState = 3;

std::string class_name(const char* prefix) {
  std::string name = prefix != nullptr ? prefix : "";
  name += kClassSuffix;
  if (name.size() > kClassNameBytes - 1) name.resize(kClassNameBytes - 1);
  return name;
}

void put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

uint32_t ask(const char* prefix, const std::string& request) {
  uint32_t answer = 0;
  if (!instance_channel::query(instance_channel::socketPath(class_name(prefix)), request, kSetupAnswerMs, &answer))
    return 0;
  return answer;
}

bool x_failed = false;
int note_x_error(Display*, XErrorEvent*) {
  x_failed = true;
  return 0;
}

bool is_iconic(Display* display, Window window) {
  Atom state = XInternAtom(display, "WM_STATE", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool iconic = false;
  if (XGetWindowProperty(display, window, state, 0, 2, False, state, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr) {
    iconic = type == state && format == 32 && count >= 1 && reinterpret_cast<long*>(data)[0] == kIconicState;
  }
  if (data != nullptr) XFree(data);
  return iconic;
}

}  // namespace

uint32_t activate_instance_window(const char* classPrefix) { return ask(classPrefix, "A"); }

uint32_t send_instance_notification(const char* classPrefix, uint32_t message, uint32_t wParam, uint32_t lParam) {
  std::string request = "N";
  put32(request, message);
  put32(request, wParam);
  put32(request, lParam);
  return ask(classPrefix, request);
}

bool activate_answered_window(FX::FXApp* app, uint32_t id) {
  auto* display = static_cast<Display*>(app->getDisplay());
  if (display == nullptr || id == 0) return false;
  Window window = id;
  XSync(display, False);
  x_failed = false;
  XErrorHandler previous = XSetErrorHandler(note_x_error);
  bool ok = false;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  XWindowAttributes attributes;
  if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && !x_failed) {
    if (children != nullptr) XFree(children);
    ok = window != root && parent == root && XGetWindowAttributes(display, window, &attributes) != 0 && !x_failed &&
         attributes.c_class == InputOutput && !attributes.override_redirect &&
         (attributes.map_state == IsViewable || is_iconic(display, window)) && !x_failed;
  }
  if (ok) {
    XMapRaised(display, window);
    XSync(display, False);
    ok = !x_failed;
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  return ok;
}
