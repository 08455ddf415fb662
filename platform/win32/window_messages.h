// window_messages.h --- registered window messages
#pragma once

#include "platform/win32/types.h"

// The number of the message registered under `name` (ASCII case ignored), in
// 0xC000 to 0xFFFF; the same in every process, as the name is all that two
// programs share. 0 for an empty name.
UINT RegisterWindowMessageA(LPCSTR name);
