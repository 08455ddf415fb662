// disk_geometry.cpp --- sector to CHS through the engine's query interface
#include "ui/widgets/disk_geometry.h"

#include "engine/command/session.h"
#include "ui/widgets/engine_position.h"

volcore::ChsAddress sectorToChsOnCurrentDisk(uint32_t sector) {
  // Selecting the partition's disk drops the current object: keep it as well.
  EnginePosition keep({35, 30});
  engineCommand(30, engineQuery(54));
  volcore::ChsAddress geometry;
  geometry.sector = static_cast<uint8_t>(engineQuery(193));
  geometry.head = static_cast<uint8_t>(engineQuery(192));
  geometry.cylinder = static_cast<uint32_t>(engineQuery(190));
  // Without sectors per track there is no geometry to divide by.
  if (geometry.sector == 0) return volcore::ChsAddress{0, 0, 0};
  return volcore::LbaToChs(sector, geometry);
}
