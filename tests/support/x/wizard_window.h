// A wizard window of the programs (ui/wizard/wizard_dialog.cpp: stvmark's
// and stvkit's), seen from outside as a user sees it: the page it shows and
// whether its buttons are on. A case waits for these, never for a time.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace stvtest {

// The middles of the buttons in the 600 x 440 window.
inline constexpr int kWizardButtonY = 424, kWizardBackX = 405, kWizardNextX = 475, kWizardCancelX = 555;

// How long a page turn may go on with nothing changing (the old page going,
// a processing window coming or going, the program slow to answer a ping,
// its other threads or the programs it started running mark its work while
// it reads disks, folders or an archive), and how long a button may stay
// off while the program answers at once and does nothing else. Neither
// wait goes on past kWorkBound; a program that does not answer ends it
// once it stands still (see ping).
inline constexpr std::chrono::seconds kPageTurnBound{60}, kButtonBound{60};

// The frame of the page the wizard shows, once laid out (it fills the page
// area to its bottom right corner); 0 while none is. Each page entered gets
// a frame of its own, a page entered again included, so a new frame means a
// turned page.
unsigned long wizard_page(unsigned long wizard);

// Whether the wizard's button whose middle is (x, y) of the window is on:
// its label is drawn in the text colour, where an off button's is etched in
// greys.
bool wizard_button_on(unsigned long wizard, int x, int y);

// Waits until that button is on, as drawn once the program has caught up;
// when it stays off for `bound` (see kButtonBound), or the program stops
// answering, fails the case with a screenshot and a message that says which
// it saw, and answers false. `what` names the step in the message and the
// picture.
[[nodiscard]] bool wait_for_button(unsigned long wizard, int x, int y, const std::string& what,
                     std::chrono::milliseconds bound = kButtonBound);

// Does `act` and waits until the wizard shows another page, laid out and
// holding still. The program's other windows may come and go meanwhile (the
// processing window, say). Fails the case with a screenshot, and answers
// false, when no page came: at once when the program has handled `act` and
// shows neither another page nor another window for a few seconds while it
// answers at once and does nothing else, else once nothing changed for
// kPageTurnBound, or the program stopped answering.
[[nodiscard]] bool page_turns_after(unsigned long wizard, const std::function<void()>& act, const std::string& what);

// Clicks the button at (x, y) once it is on and waits for the next page, as
// page_turns_after.
[[nodiscard]] bool turn_page(unsigned long wizard, int x, int y, const std::string& what);

// Clicks the button at (x, y) once it is on, for what is not a page: a
// question, a refusal, work behind a window of its own, the end. False (the
// case has failed with a screenshot) when the button stayed off.
[[nodiscard]] bool press(unsigned long wizard, int x, int y, const std::string& what);

// Clicks the button at (x, y), which may be off, and answers whether the
// page stayed: the same page, unchanged, once the program has handled the
// click and holds still.
bool page_stays_after_click(unsigned long wizard, int x, int y);

}  // namespace stvtest
