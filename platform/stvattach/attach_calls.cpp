// attach_calls.cpp --- initialising, attaching and detaching
#include "platform/stvattach/stvattach.h"

// Checks the arguments of the initialise and attach calls, then answers that they are not
// supported; detaching answers not found for any id, and finishing does nothing.
uint32_t vbInit(ExplorerInitRecord* record) {
  if (record == nullptr || record->size != sizeof(ExplorerInitRecord)) return VB_ERROR_INVALID_PARAMETER;
  return VB_ERROR_NOT_SUPPORTED;
}

uint32_t vbPlugIn(const MountDescriptor* descriptor, uint32_t* deviceId) {
  if (descriptor == nullptr || deviceId == nullptr) return VB_ERROR_INVALID_PARAMETER;
  return VB_ERROR_NOT_SUPPORTED;
}

uint32_t vbUnPlug(uint32_t) { return VB_ERROR_NOT_FOUND; }

void vbDone() {}
