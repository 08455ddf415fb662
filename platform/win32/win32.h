// win32.h --- the Windows calls the system makes, as the Linux stand-in gives them
#pragma once

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/files.h"
#include "platform/win32/find.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/processes.h"
#include "platform/win32/registry.h"
#include "platform/win32/profile.h"
#include "platform/win32/restart.h"
#include "platform/win32/types.h"
#include "platform/win32/volumes.h"
