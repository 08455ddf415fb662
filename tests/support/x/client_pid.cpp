// client_pid.cpp --- the process behind a window, from the X-Resource extension
//
// Notes: Xlib has no call for the request without libXRes, so it is made
// here as an extension library makes it, from the protocol's own header.
// Xlibint.h defines min and max as macros: nothing after it may need them.
#include "tests/support/x/client_pid.h"

#include <cstring>
#include <vector>

#include <X11/Xlibint.h>
#include <X11/extensions/XResproto.h>

namespace stvtest {

pid_t client_pid(Display* dpy, unsigned long window) {
  int opcode = 0, firstEvent = 0, firstError = 0;
  if (!XQueryExtension(dpy, XRES_NAME, &opcode, &firstEvent, &firstError)) return 0;
  LockDisplay(dpy);
  xXResQueryClientIdsReq* request = nullptr;
  GetReqExtra(XResQueryClientIds, sz_xXResClientIdSpec, request);
  request->reqType = static_cast<CARD8>(opcode);
  request->XResReqType = X_XResQueryClientIds;
  request->numSpecs = 1;
  const xXResClientIdSpec spec{static_cast<CARD32>(window), X_XResLocalClientPIDMask};
  std::memcpy(reinterpret_cast<char*>(request) + sz_xXResQueryClientIdsReq, &spec, sz_xXResClientIdSpec);
  xXResQueryClientIdsReply reply{};
  pid_t pid = 0;
  if (_XReply(dpy, reinterpret_cast<xReply*>(&reply), 0, xFalse) != 0) {
    // Each id: its spec, the length of its value in bytes, the value.
    std::vector<char> data(static_cast<size_t>(reply.length) * 4);
    _XRead(dpy, data.data(), static_cast<long>(data.size()));
    size_t at = 0;
    for (CARD32 i = 0; i < reply.numIds && at + sz_xResClientIdValue <= data.size(); ++i) {
      xXResClientIdValue value{};
      std::memcpy(&value, data.data() + at, sz_xResClientIdValue);
      at += sz_xResClientIdValue;
      if ((value.spec.mask & X_XResLocalClientPIDMask) != 0 && value.length == 4 && at + 4 <= data.size()) {
        CARD32 number = 0;
        std::memcpy(&number, data.data() + at, 4);
        pid = static_cast<pid_t>(number);
      }
      at += value.length;
    }
  }
  UnlockDisplay(dpy);
  SyncHandle();
  return pid;
}

}  // namespace stvtest
