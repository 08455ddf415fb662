// bootable_cd_writer.h --- backupmedia::BootableCDWriter: one bootable ISO 9660 session streamed to the recorder
//
// The session: 16 zero sectors, the primary volume descriptor (16), the El
// Torito boot record (17), the terminator (18), path tables (19, 20), an
// empty root directory (21), the boot catalog (22), the no-emulation boot
// image from sector 23 (its bytes 12-15 set to 23), then the FAT image, then
// zero sectors so that at least 300 sectors reach the disc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "backup/cd/cdrecord_writer.h"
#include "host/file_interfaces.h"

namespace backupmedia {

class BootableCDWriter : public CDRWriter {
 public:
  static constexpr uint32_t kBootImageSector = 23;

  BootableCDWriter(const FXWString& folder, std::string device) : CDRWriter(folder, std::move(device)) {}

  // Burns the session onto a blank disc; true when the recorder ended well.
  // False without starting the recorder when a file is missing or failed, or
  // the boot image is empty or not whole 2048-byte sectors. The disc is
  // ejected whenever the recorder was asked for anything.
  bool WriteImage(si_file* boot, si_file* fat);

  // Sectors 0-22 of a volume of `total` sectors.
  void BuildHeader(uint32_t total, std::vector<uint8_t>* sectors) const;
  // Zero sectors sent after a volume of `total` sectors.
  static uint32_t RunOutSectors(uint32_t total) { return total < 237 ? 300 - total : 63; }

 private:
  bool SendImage(si_file* boot, si_file* fat, uint32_t bootSectors, uint32_t total);
  bool SendFile(si_file* file, uint64_t bytes, bool patchBootSector);
};

}  // namespace backupmedia
