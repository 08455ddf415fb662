// registry.cpp --- VMM's registry calls over the Windows stand-in's registry
#include <memory>

#include "platform/ring0/handle_table.h"
#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"
#include "platform/win32/registry.h"

namespace {

// Owns one open key and closes it when the last shared reference goes, be it the table's or a
// caller's.
struct OpenKey {
  HKEY key = nullptr;
  ~OpenKey() {
    if (key) ::RegCloseKey(key);
  }
};

r0impl::HandleTable<OpenKey>& Keys() {
  static auto* t = new r0impl::HandleTable<OpenKey>;
  return *t;
}

constexpr uint32_t kInvalidHandle = 6;

// The stand-in's key for a handle: a predefined root or an open key.
HKEY KeyOf(uint32_t handle) {
  // The predefined roots 0x80000000 to 0x80000003 pass straight through and never enter the table.
  // An unknown handle gives null, which callers answer with kInvalidHandle.
  if (handle >= 0x80000000u && handle <= 0x80000003u)
    return reinterpret_cast<HKEY>(static_cast<uintptr_t>(handle));
  auto k = Keys().Get(handle);
  return k ? k->key : nullptr;
}

}  // namespace

namespace vmm {

uint32_t RegOpenKey(uint32_t key, const char* subKey, uint32_t* result) {
  HKEY parent = KeyOf(key);
  if (!parent) return kInvalidHandle;
  auto opened = std::make_shared<OpenKey>();
  const LONG r = RegOpenKeyExA(parent, subKey, 0, KEY_ALL_ACCESS, &opened->key);
  if (r != 0) {
    // Cleared so that the destructor does not close a key that was never opened. On failure
    // *result is left unset.
    opened->key = nullptr;
    return static_cast<uint32_t>(r);
  }
  *result = Keys().Add(opened);
  return 0;
}

uint32_t RegCloseKey(uint32_t key) { return Keys().Remove(key) ? 0 : kInvalidHandle; }

uint32_t RegQueryValueEx(uint32_t key, const char* name, uint32_t* type, uint8_t* data, uint32_t* size) {
  HKEY k = KeyOf(key);
  if (!k) return kInvalidHandle;
  // A null size is passed on as null. Type and size are written back whatever the answer, so a
  // size reported by a failed query still reaches the caller.
  DWORD t = 0, n = size ? *size : 0;
  const LONG r = RegQueryValueExA(k, name, nullptr, &t, data, size ? &n : nullptr);
  if (type) *type = t;
  if (size) *size = n;
  return static_cast<uint32_t>(r);
}

uint32_t RegDeleteValue(uint32_t key, const char* name) {
  HKEY k = KeyOf(key);
  return k ? static_cast<uint32_t>(RegDeleteValueA(k, name)) : kInvalidHandle;
}

uint32_t RegDeleteKey(uint32_t key, const char* subKey) {
  HKEY k = KeyOf(key);
  return k ? static_cast<uint32_t>(RegDeleteKeyA(k, subKey)) : kInvalidHandle;
}

}  // namespace vmm

namespace r0sim {

// Counts handles not yet closed, which lets a test spot a leaked key.
uint64_t OpenRegistryKeys() { return Keys().Size(); }

}  // namespace r0sim
