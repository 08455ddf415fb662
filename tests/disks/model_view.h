// The partitions of a modelled disk and of an image's sfdisk dump, comparable.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/disk/holder.h"
#include "tests/support/disk_image.h"

namespace disktest {

struct Seen {
  uint32_t number, start, size;
  uint8_t type;
  bool active;
  bool operator==(const Seen&) const = default;
};

// Partitions of the model's holder list, ordered by their scheme-0 number.
inline std::vector<Seen> ModelPartitions(volcore::stddisk* d) {
  std::vector<Seen> out;
  for (volcore::holder* h = d->holders.first; h; h = h->next)
    if (h->isPartition())
      out.push_back({h->number(0), h->startSector, h->sectorCount, h->type(), h->isActive()});
  std::sort(out.begin(), out.end(), [](const Seen& a, const Seen& b) { return a.number < b.number; });
  return out;
}

// Non-extended partitions as sfdisk -d reports them.
inline std::vector<Seen> SfdiskPartitions(const std::string& image) {
  std::vector<Seen> out;
  for (const stvtest::Partition& p : stvtest::read_table(image).partitions)
    if (p.type != 0x05 && p.type != 0x0F)
      out.push_back({uint32_t(p.number), uint32_t(p.start), uint32_t(p.size), p.type, p.bootable});
  return out;
}

// Two primaries, an extended partition ending with its last logical, three logicals.
inline std::vector<stvtest::PartitionSpec> TwoPrimariesThreeLogicals() {
  return {{.start = 2048, .size = 2048, .type = 0x06, .bootable = true},
          {.start = 4096, .size = 2048, .type = 0x83},
          {.start = 6144, .size = 6144, .type = 0x05},
          {.number = 5, .start = 6144 + 64, .size = 1984, .type = 0x0B},
          {.number = 6, .start = 8192 + 64, .size = 1984, .type = 0x07},
          {.number = 7, .start = 10240 + 64, .size = 1984, .type = 0x82}};
}

}  // namespace disktest
