// Waiting for something a test cannot be told about: a window to appear, a
// program to reach a state.
#pragma once

#include <chrono>
#include <functional>

namespace stvtest {

// Asks `done` until it answers true or `bound` has passed (by the clock, so
// that a loaded machine does not shorten it); its last answer. Asked every
// `step` for the first second, then every half second at least: a question
// often starts programs (xdotool, xwininfo), and a long operation should
// not cost the machine dozens of them a second.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound,
                std::chrono::milliseconds step = std::chrono::milliseconds(100));

}  // namespace stvtest
