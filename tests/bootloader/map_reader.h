// Reads a loader map back as the boot manager would: header, index blocks,
// list blocks, the file table and the files, and the boot manager's sector
// list, from absolute sectors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace maptest {

// count sectors from an absolute sector.
using SectorReader = std::function<std::string(uint64_t sector, uint32_t count)>;

struct TableEntry {
  std::string name;      // 11 bytes
  uint32_t first = 0;    // virtual cluster
  uint32_t size = 0;
};

struct ReadBack {
  uint32_t origin = 0, highest_plus_one = 0, mapped = 0, table_index = 0;
  uint32_t block = 0;  // bytes per block
  uint32_t index_blocks = 0, list_blocks = 0;
  std::vector<uint32_t> sequence;  // volume cluster of virtual cluster i + 2
  std::vector<TableEntry> table;
  // The file's bytes through the virtual FAT; throws when it is not listed.
  std::string file(const std::string& name83) const;
  SectorReader read;
};

// Throws std::runtime_error on a malformed map.
ReadBack read_map(uint32_t header_sector, const SectorReader& read);
// The boot manager's bytes: the sectors its list names, in order.
std::string read_loader(uint32_t list_sector, const SectorReader& read);

}  // namespace maptest
