// affinity.h --- running test code on a thread held to a few processors
#pragma once

#include <functional>

namespace stvtest {

// Runs `body` on a thread of its own that may run only on the first `count`
// processors the process may use. Returns false (and does not run it) when
// the process may use fewer than `count`.
bool OnProcessors(unsigned count, const std::function<void()>& body);

}  // namespace stvtest
