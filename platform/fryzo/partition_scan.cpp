// Reads a drive's MBR and extended chain into the partitions that become volumes.
//
// Notes: this stands for the system's own partition driver, so it follows the
// plain rules (Linux numbering, the first extended entry of each table links
// the chain) and trusts nothing it reads: entries past the drive's end are
// left out, and a chain that loops or runs long stops.
#include <set>
#include <vector>

#include "library/endian.h"
#include "platform/fryzo/state.h"

namespace fryzo {
namespace {

constexpr size_t kEntries = 446;
constexpr size_t kEntrySize = 16;
constexpr int kMaxLogicals = 128;

struct Entry {
  uint8_t type;
  uint32_t start;
  uint32_t count;
};

bool is_extended(uint8_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

bool read_table(const Drive& d, uint64_t sector, Entry (&entries)[4]) {
  std::vector<uint8_t> buf(d.sector_size);
  if (d.sector_size < 512 || read_sectors(d, sector, 1, buf.data()) != SB_OK) return false;
  if (buf[510] != 0x55 || buf[511] != 0xAA) return false;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* e = buf.data() + kEntries + i * kEntrySize;
    entries[i] = {e[4], le::get32(e + 8), le::get32(e + 12)};
  }
  return true;
}

bool fits(const Drive& d, uint64_t start, uint64_t count) {
  return count > 0 && start > 0 && start <= d.sector_count && count <= d.sector_count - start;
}

}  // namespace

std::vector<FoundPartition> scan_partitions(const Drive& d) {
  std::vector<FoundPartition> found;
  Entry mbr[4];
  if (!read_table(d, 0, mbr)) return found;
  uint64_t extended = 0;
  for (int i = 0; i < 4; ++i) {
    if (mbr[i].type == 0 || !fits(d, mbr[i].start, mbr[i].count)) continue;
    if (is_extended(mbr[i].type)) {
      if (!extended) extended = mbr[i].start;
      continue;
    }
    found.push_back({mbr[i].start, mbr[i].count, mbr[i].type, i + 1});
  }
  std::set<uint64_t> seen;
  uint64_t ebr = extended;
  int number = 5;
  while (ebr && seen.insert(ebr).second && number < 5 + kMaxLogicals) {
    Entry t[4];
    if (!read_table(d, ebr, t)) break;
    uint64_t next = 0;
    bool logical = false;
    for (const Entry& e : t) {
      if (e.type == 0) continue;
      if (is_extended(e.type)) {
        if (!next) next = extended + e.start;
      } else if (!logical) {
        // One logical per table; Linux numbers only those that exist.
        logical = true;
        if (fits(d, ebr + e.start, e.count)) found.push_back({ebr + e.start, e.count, e.type, number++});
      }
    }
    if (next && !fits(d, next, 1)) break;
    ebr = next;
  }
  return found;
}

}  // namespace fryzo
