// open_disks.h --- opening this machine's disks in the engine when a page first needs them
#pragma once

class FXKTallowinWizard;

// Opens the local physical disks once (engine command 14); a failure shows
// the start-up failure's text (engine command 18 then closes what was
// opened) and answers false. Then the local computer becomes current.
bool openDisks(FXKTallowinWizard* wizard);
