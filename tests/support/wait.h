// Waiting for something a test cannot be told about: a window to appear, a
// program to reach a state.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace stvtest {

// Asks `done` until it answers true or `bound` has passed (by the clock, so
// that a loaded machine does not shorten it); its last answer. Asked every
// `step` for the first second, then every half second at least: a question
// often starts programs (xdotool, xwininfo), and a long operation should
// not cost the machine dozens of them a second.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds bound,
                std::chrono::milliseconds step = std::chrono::milliseconds(100));

// The same for what the programs a test runs will do (show a window, close
// one, end): asks `done` while they work, and answers false once they stood
// still for kStandstillBound or kWorkBound has passed (see program_work.h).
// A program that stands still will not get there; a starved one does,
// later. Which of the two ended the wait goes to `why`, for the case's
// message, or without one to standard error, beside the case's failure.
bool wait_while_working(const std::function<bool()>& done, std::string* why = nullptr,
                        std::chrono::milliseconds step = std::chrono::milliseconds(100));

}  // namespace stvtest
