// disk_geometry.h --- a sector as cylinder, head and sector on the current partition's disk
#pragma once

#include <cstdint>

#include "engine/device/chs.h"

// Converts `sector` with the geometry of the disk that holds the engine's
// current partition (queries 192 and 193 of that disk); the engine's current
// disk is left as it was. A disk without a geometry (no sectors per track)
// gives the zero address.
volcore::ChsAddress sectorToChsOnCurrentDisk(uint32_t sector);
