// linux_record.h --- the partition-record fields that the Linux file-system
// modules share
//
// The ext2/ext3 and ReiserFS processors both count the kinds of files they
// meet and keep a journal length and the smallest size the volume can shrink
// to. They store these in the same record fields, so that the engine's
// queries and the archive read them alike whatever the kind.
#pragma once

#include <cstdint>

#include "generic/partition_info.h"

namespace volcore {

struct LinuxScanCounters {
  uint32_t extraLinks = 0;        // 196: over regular files, the links beyond the first
  uint32_t symlinkCount = 0;      // 200
  uint32_t blockDeviceCount = 0;  // 204
  uint32_t charDeviceCount = 0;   // 208
  uint32_t socketCount = 0;       // 212
  uint32_t fifoCount = 0;         // 216
  uint32_t journalBlocks = 0;     // 68: journal length in blocks
  uint32_t minimumSectors = 0;    // 220: the smallest file-system size that keeps the data

  void Save(PartitionInformation& record) const {
    record.module196[0] = extraLinks;
    record.module196[1] = symlinkCount;
    record.module196[2] = blockDeviceCount;
    record.module196[3] = charDeviceCount;
    record.module196[4] = socketCount;
    record.module196[5] = fifoCount;
    record.module68 = journalBlocks;
    record.module220 = minimumSectors;
  }

  void Load(const PartitionInformation& record) {
    extraLinks = record.module196[0];
    symlinkCount = record.module196[1];
    blockDeviceCount = record.module196[2];
    charDeviceCount = record.module196[3];
    socketCount = record.module196[4];
    fifoCount = record.module196[5];
    journalBlocks = record.module68;
    minimumSectors = record.module220;
  }

  bool operator==(const LinuxScanCounters&) const = default;
};

}  // namespace volcore
