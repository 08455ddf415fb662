// stale_icons.h --- removing the drive icons of volumes that were mounted when Windows last stopped
#pragma once

namespace svx {

// Reads and deletes "MountedVolumes" of the driver's settings key, then
// deletes the Explorer icon key of each letter in it, last letter first.
// Only the letters 'A' to 'Z' count; a value of more than 32 bytes names
// none. Registry failures are ignored.
void ClearStaleDriveIcons();

}  // namespace svx
