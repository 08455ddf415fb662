// bootable_cd_writer.cpp --- the bootable session's header sectors, El Torito boot catalog and streaming
//
// Notes: a track list that cannot be read is a failure, not a blank disc:
// burning onto a disc whose state is unknown could spoil a disc in use.
#include "builder/bootable_cd_writer.h"

#include <cstring>

#include "backup/cd/iso9660_fields.h"
#include "backup/cd/iso9660_session.h"
#include "library/endian.h"

namespace backupmedia {

using namespace iso9660;

namespace {

constexpr uint32_t kPrimary = 16, kBootRecord = 17, kTerminator = 18, kPathL = 19, kPathM = 20, kRoot = 21,
                   kCatalog = 22, kHeaderSectors = 23;
constexpr uint32_t kBootLbaOffset = 12;  // where the boot image learns its own sector

void PutBootRecord(uint8_t* b) {
  b[0] = 0;
  std::memcpy(b + 1, "CD001", 5);
  b[6] = 1;
  std::memcpy(b + 7, "EL TORITO SPECIFICATION", 23);
  le::put32(b + 71, kCatalog);
}

void PutBootCatalog(uint8_t* c) {
  // Validation entry: the sixteen words add up to 0.
  c[0] = 1;     // header id
  c[1] = 0;     // 80x86
  le::put16(c + 28, 0x55AA);
  c[30] = 0x55;
  c[31] = 0xAA;
  // Initial entry: bootable, no emulation, default segment, four virtual sectors.
  uint8_t* e = c + 32;
  e[0] = 0x88;
  e[1] = 0;
  le::put16(e + 2, 0);
  e[4] = 0;
  le::put16(e + 6, 4);
  le::put32(e + 8, BootableCDWriter::kBootImageSector);
}

}  // namespace

void BootableCDWriter::BuildHeader(uint32_t total, std::vector<uint8_t>* sectors) const {
  sectors->assign(static_cast<size_t>(kHeaderSectors) * kCdSectorSize, 0);
  uint8_t* s = sectors->data();
  PutPrimaryDescriptor(s + kPrimary * kCdSectorSize, total, kPathL, kPathM, kRoot, timeStamp());
  PutBootRecord(s + kBootRecord * kCdSectorSize);
  PutTerminator(s + kTerminator * kCdSectorSize);
  PutPathTable(s + kPathL * kCdSectorSize, kRoot, false);
  PutPathTable(s + kPathM * kCdSectorSize, kRoot, true);
  // The root record, built once: "." and then ".." with identifier 1.
  uint8_t* dir = s + kRoot * kCdSectorSize;
  size_t at = PutRecord(dir, kRoot, kCdSectorSize, timeStamp(), dr::kDirectory, std::string(1, '\0'));
  std::memcpy(dir + at, dir, at);
  dir[at + dr::kId] = 1;
  PutBootCatalog(s + kCatalog * kCdSectorSize);
}

bool BootableCDWriter::SendFile(si_file* file, uint64_t bytes, bool patchBootSector) {
  uint8_t sector[kCdSectorSize];
  bool first = true;
  while (bytes > 0) {
    uint32_t want = bytes < kCdSectorSize ? static_cast<uint32_t>(bytes) : kCdSectorSize;
    uint32_t got = 0;
    file->read(sector, want, &got);
    if (file->status == status_ok && got < want) file->status = status_end;
    if (file->status != status_ok) return false;
    std::memset(sector + got, 0, kCdSectorSize - got);
    if (first && patchBootSector) le::put32(sector + kBootLbaOffset, kBootImageSector);
    first = false;
    if (!WriteToChild(sector, kCdSectorSize)) return false;
    bytes -= want;
  }
  return true;
}

bool BootableCDWriter::SendImage(si_file* boot, si_file* fat, uint32_t bootSectors, uint32_t total) {
  uint32_t lastTrack = 0, recordedEnd = 0;
  if (!ReadTrackList(&lastTrack, &recordedEnd) || recordedEnd != 0) return false;
  if (!StartDataSession()) return false;
  std::vector<uint8_t> header;
  BuildHeader(total, &header);
  for (uint32_t i = 0; i < kHeaderSectors; ++i)
    if (!WriteToChild(&header[static_cast<size_t>(i) * kCdSectorSize], kCdSectorSize)) return false;
  if (!SendFile(boot, static_cast<uint64_t>(bootSectors) * kCdSectorSize, true)) return false;
  if (!SendFile(fat, fat->size(), false)) return false;
  static const uint8_t zero[kCdSectorSize] = {};
  for (uint32_t i = RunOutSectors(total); i > 0; --i)
    if (!WriteToChild(zero, kCdSectorSize)) return false;
  return WaitForExit();
}

bool BootableCDWriter::WriteImage(si_file* boot, si_file* fat) {
  if (boot == nullptr || fat == nullptr) return false;
  uint64_t bootSize = boot->size();
  uint64_t fatSize = fat->size();
  if (boot->status != status_ok || fat->status != status_ok) return false;
  if (bootSize == 0 || bootSize % kCdSectorSize != 0 || fatSize == 0) return false;
  uint64_t bootSectors = bootSize / kCdSectorSize;
  uint64_t total = kHeaderSectors + bootSectors + (fatSize + kCdSectorSize - 1) / kCdSectorSize;
  if (total > UINT32_MAX) return false;
  bool ok = SendImage(boot, fat, static_cast<uint32_t>(bootSectors), static_cast<uint32_t>(total));
  WaitForExit();
  EjectMedium();
  return ok;
}

}  // namespace backupmedia
