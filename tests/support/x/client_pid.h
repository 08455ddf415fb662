// The process behind a window, as the X server knows it.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

namespace stvtest {

// The process whose connection made `window`: the server knows it from the
// connection (the X-Resource extension's client ids); 0 when it cannot
// tell. A server without the request answers with an error, which goes to
// the error handler: ask on a connection that notes errors.
pid_t client_pid(Display* dpy, unsigned long window);

}  // namespace stvtest
