// volume_lock.cpp --- DOS volume locks through nested V86 execution
//
// Each call borrows the current VM: its client registers are saved, the
// interrupt runs nested, and the registers are put back, also when DOS
// refuses.
#include "driver/volume/volume_lock.h"

#include "driver/framework/status.h"
#include "platform/ring0/ring0.h"

namespace svx {

uint32_t VolumeLock::Ioctl(uint16_t minor, uint8_t bh, uint16_t dx, uint32_t* ax, uint32_t* cx) {
  vmm::GetCurVMHandle();
  vmm::ClientState saved;
  vmm::SaveClientState(&saved);
  vmm::BeginNestV86Exec();
  vmm::ClientRegisters* regs = vmm::ClientRegs();
  regs->eax = 0x440D;
  regs->ebx = static_cast<uint32_t>(bh) << 8 | drive_;
  regs->ecx = minor;
  regs->edx = dx;
  regs->carry = false;
  vmm::ExecInt(0x21);
  const bool failed = regs->carry;
  if (ax) *ax = regs->eax & 0xFFFF;
  if (cx) *cx = regs->ecx & 0xFFFF;
  const uint32_t error = regs->eax & 0xFFFF;
  vmm::EndNestExec();
  vmm::RestoreClientState(&saved);
  return failed ? error : kOk;
}

uint32_t VolumeLock::Lock(uint8_t level, uint16_t permissions) {
  if (kind_ > kPhysical) return kErrInvalidParameter;
  return Ioctl(kind_ == kLogical ? 0x084A : 0x084B, level, permissions, nullptr, nullptr);
}

uint32_t VolumeLock::Unlock() {
  if (kind_ > kPhysical) return kErrInvalidParameter;
  return Ioctl(kind_ == kLogical ? 0x086A : 0x086B, 0, 0, nullptr, nullptr);
}

uint32_t VolumeLock::GetLockState(uint32_t* level, uint32_t* permissions) {
  return Ioctl(0x0870, 0, 0, level, permissions);
}

}  // namespace svx
