// v86.cpp --- nested V86 execution in the current VM and DOS's volume locks (INT 21h 440Dh)
//
// The client registers and the nesting are per thread: each thread that
// calls stands for the VM it runs in. Calls out of pairing are counted so
// that tests see them. A volume lock fails while a test holds a file open on
// the drive, as DOS refuses an exclusive lock then.
#include <map>
#include <mutex>

#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

namespace {

struct Nesting {
  int depth = 0;
  int saved = 0;
  uint32_t nextToken = 1;
  vmm::ClientRegisters regs;
};
thread_local Nesting nesting;

struct Volumes {
  std::mutex m;
  std::map<char, int> openFiles;  // letter -> files held open
  uint64_t faults = 0;
  uint64_t lockCalls = 0;
};
Volumes& TheVolumes() {
  static auto* v = new Volumes;
  return *v;
}

void Fault() {
  Volumes& v = TheVolumes();
  std::lock_guard<std::mutex> g(v.m);
  ++v.faults;
}

// INT 21h AX=440Dh: generic IOCTL for block devices; BL the drive (1 = A:).
void GenericIoctl(vmm::ClientRegisters& r) {
  const uint32_t minor = r.ecx & 0xFFFF;
  const char letter = static_cast<char>('A' + (r.ebx & 0xFF) - 1);
  Volumes& v = TheVolumes();
  std::lock_guard<std::mutex> g(v.m);
  r.carry = false;
  switch (minor) {
    case 0x084A:  // lock logical volume
    case 0x084B:  // lock physical drive
      ++v.lockCalls;
      if ((r.ebx & 0xFF) == 0 || (r.ebx & 0xFF) > 26) {
        r.carry = true;
        r.eax = 15;  // invalid drive
      } else if (v.openFiles[letter] > 0) {
        r.carry = true;
        r.eax = 5;  // access denied
      }
      return;
    case 0x086A:
    case 0x086B:
      ++v.lockCalls;
      return;
    case 0x0870:
      r.eax = 0;
      r.ecx = 0;
      return;
    default:
      r.carry = true;
      r.eax = 1;  // invalid function
  }
}

}  // namespace

namespace vmm {

uint32_t GetCurVMHandle() { return 0xC1000000; }

void SaveClientState(ClientState* state) {
  state->saved = nesting.regs;
  state->token = nesting.nextToken++;
  ++nesting.saved;
}

void RestoreClientState(const ClientState* state) {
  if (nesting.saved == 0) return Fault();
  --nesting.saved;
  nesting.regs = state->saved;
}

void BeginNestV86Exec() { ++nesting.depth; }

void EndNestExec() {
  if (nesting.depth == 0) return Fault();
  --nesting.depth;
}

ClientRegisters* ClientRegs() { return &nesting.regs; }

void ExecInt(uint8_t number) {
  if (nesting.depth == 0) return Fault();
  ClientRegisters& r = nesting.regs;
  if (number == 0x21 && (r.eax & 0xFFFF) == 0x440D) return GenericIoctl(r);
  r.carry = true;
  r.eax = 1;
}

}  // namespace vmm

namespace r0sim {

void HoldVolumeFile(char letter) {
  Volumes& v = TheVolumes();
  std::lock_guard<std::mutex> g(v.m);
  ++v.openFiles[letter];
}

void ReleaseVolumeFile(char letter) {
  Volumes& v = TheVolumes();
  std::lock_guard<std::mutex> g(v.m);
  if (v.openFiles[letter] > 0) --v.openFiles[letter];
}

uint64_t NestingFaults() {
  Volumes& v = TheVolumes();
  std::lock_guard<std::mutex> g(v.m);
  // A thread that left nesting open counts too, when it asks.
  return v.faults + (nesting.depth != 0) + (nesting.saved != 0);
}

uint64_t VolumeLockCalls() {
  Volumes& v = TheVolumes();
  std::lock_guard<std::mutex> g(v.m);
  return v.lockCalls;
}

}  // namespace r0sim
