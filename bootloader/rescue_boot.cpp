// rescue_boot.cpp --- entry of the rescue start installation
#include "bootloader/rescue_boot.h"

void init_rescue_boot_installer(rescue_boot_installer& record) { record = rescue_boot_installer{}; }
