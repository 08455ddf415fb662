// thread_new_handler.h --- the calling thread's allocation-failure handler
//
// One process-wide handler (installed on first use) runs the calling
// thread's own, so that threads reading archives at once keep their own
// handlers. NewHandler and the driver's per-thread handlers both use this
// slot.
#pragma once

namespace volcore {

// Installs the calling thread's handler (null: std::bad_alloc) and answers
// the previous one.
void (*SetThreadNewHandler(void (*handler)()))();
void (*GetThreadNewHandler())();

}  // namespace volcore
