// image_explorer.h --- exploring and unplugging through the image-mounting library
//
// vbInit, vbGetBusInfo and vbGetDeviceInfo run on the GUI thread; vbPlugIn
// and vbUnPlug, which may take long, each on a worker of their own, one at a
// time, while the GUI thread's loop goes on until the worker is done.
#pragma once

#include <cstdint>

class FXKTallowinWizard;

// Initialises the library once per wizard (not before the installation is
// complete); a failure shows message 415 and answers false.
bool initImageExplorer(FXKTallowinWizard* wizard);
// The number of attached image drives; 0 when the library is not ready.
uint32_t pluggedImageDrives(FXKTallowinWizard* wizard);
// Attaches each archive partition that has a letter, opening a file
// manager on each drive; false after message 866 when one fails.
bool mountArchivePartitions(FXKTallowinWizard* wizard);
// Detaches the drives chosen on page 28, the last attached first; a drive
// in use asks message 395 (Retry or Cancel). False when one was not detached.
bool unplugDrives(FXKTallowinWizard* wizard);
// Closes the library when the wizard initialised it.
void doneImageExplorer(FXKTallowinWizard* wizard);
