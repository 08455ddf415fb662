// network.cpp --- network resource enumeration: no network provider here
#include "platform/win32/network.h"

DWORD WNetOpenEnumW(DWORD, DWORD, DWORD, void*, HANDLE* result) {
  if (result != nullptr) *result = nullptr;
  return ERROR_NO_NETWORK;
}
