// ios.cpp --- IOS registration
#include <atomic>

#include "platform/ring0/ring0.h"
#include "platform/ring0/sim.h"

namespace {
std::atomic<uint16_t> registerResult{ios::kRegisterLoaded};
}

namespace ios {

void Register(DRP* drp) { drp->result = registerResult.load(); }

}  // namespace ios

namespace r0sim {

void SetRegisterResult(uint16_t result) { registerResult = result; }

}  // namespace r0sim
