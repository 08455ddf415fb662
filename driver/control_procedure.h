// control_procedure.h --- the driver's entry: device descriptor block, registration packet, messages
#pragma once

#include <cstdint>

#include "platform/ring0/ring0.h"

namespace svx {

// The device descriptor block VMM loads ("KorvVBus"), whose reference data
// is the registration packet.
extern vmm::DDB svxdrvDDB;
extern ios::DRP svxdrvDRP;

// The dispatcher behind the block's control procedure: a non-zero answer
// stands for carry set.
uint32_t ControlProcedure(uint32_t message, uint32_t ebx, uint32_t ecx, uint32_t edx,
                          uint32_t edi, uint32_t esi);

// The driver's static construction and destruction, which the messages that
// load and unload it run. Destruction is also what ends the driver when its
// host goes away without unloading it (IOS may have asked it to stay).
void StaticConstruct();
void StaticDestruct();

// IOS's asynchronous events (the packet's entry): the AEP's function at
// offset 0 selects the handler, whose answer goes to the u16 at offset 2.
void AsyncEventRoutine(uint8_t* aep);

}  // namespace svx
