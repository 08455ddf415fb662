// setup_peer.h --- the builder's messages to the product's setup program
//
// Setup is found through the per-user instance channel of its hidden window
// class ("SETUP" + "FX_DUMMY_APPLICATION_WINDOW"). Requests carry numbers
// only, never an address of this process: "A" asks for the window that takes
// the builder's notifications, "N" with three little-endian 32-bit words
// (message number, wParam, lParam) sends a notification. Every answer is one
// 32-bit window id; a peer of another user, an answer that is not exactly
// four bytes, or none within two seconds counts as 0.
#pragma once

#include <cstdint>

namespace FX {
class FXApp;
}

constexpr int kSetupAnswerMs = 2000;

// The running program's answer to the activate request, or 0.
uint32_t activate_instance_window(const char* classPrefix);

// Sends notification `message` to the program and answers its window id, or 0.
uint32_t send_instance_notification(const char* classPrefix, uint32_t message, uint32_t wParam, uint32_t lParam);

// Maps, de-iconifies and raises `window` when it is a top-level window of the
// application's display that is viewable or iconified; false, with nothing
// done, for any other id.
bool activate_answered_window(FX::FXApp* app, uint32_t window);
