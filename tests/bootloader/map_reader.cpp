/*
 * Turns a loader map on disk back into a flat list of volume clusters and the files named in its
 * table. The list has to be complete first, because the table's own blocks are found through it,
 * and so are the file contents later. Block numbers count from the map's origin, while the header
 * and the boot manager's list use absolute sectors. The result keeps the sector reader, so files
 * are fetched on demand.
 */
#include "tests/bootloader/map_reader.h"

#include <stdexcept>

#include "library/endian.h"

namespace maptest {

ReadBack read_map(uint32_t header_sector, const SectorReader& read) {
  ReadBack m;
  m.read = read;
  std::string first = read(header_sector, 1);
  if (first.compare(0, 4, "KTN1") != 0) throw std::runtime_error("no KTN1 at the header sector");
  // The block size is known only from the first sector, so the header is read again at its full
  // length.
  const uint32_t spb = le::get16(&first[0x14]);
  if (spb == 0) throw std::runtime_error("zero sectors per block");
  std::string h = read(header_sector, spb);
  m.block = spb * 512;
  m.origin = le::get32(&h[4]);
  m.highest_plus_one = le::get32(&h[8]);
  m.mapped = le::get32(&h[12]);
  m.table_index = le::get32(&h[16]);
  const uint32_t table_blocks = le::get16(&h[0x16]);
  const uint32_t per = m.block / 4;
  // 122 entries fill the first sector after the fixed fields: (512 - 0x18) / 4.
  for (uint32_t i = 0; i < 122 && 0x18 + 4 * i + 4 <= h.size(); ++i) {
    uint32_t index_block = le::get32(&h[0x18 + 4 * i]);
    if (index_block == 0) break;
    ++m.index_blocks;
    std::string index = read(m.origin + uint64_t{index_block} * spb, spb);
    for (uint32_t j = 0; j < per && m.sequence.size() < m.mapped; ++j) {
      uint32_t list_block = le::get32(&index[4 * j]);
      if (list_block == 0) break;
      ++m.list_blocks;
      std::string list = read(m.origin + uint64_t{list_block} * spb, spb);
      for (uint32_t k = 0; k < per && m.sequence.size() < m.mapped; ++k)
        m.sequence.push_back(le::get32(&list[4 * k]));
    }
  }
  if (m.sequence.size() != m.mapped) throw std::runtime_error("lists hold fewer clusters than mapped");
  for (uint32_t b = 0; b < table_blocks; ++b) {
    std::string t = read(m.origin + uint64_t{m.sequence.at(m.table_index + b)} * spb, spb);
    for (uint32_t e = 0; e < m.block / 32; ++e) {
      const char* p = &t[32 * e];
      // A zero name byte ends this block only; the next table block is still read.
      if (p[0] == 0) break;
      TableEntry entry;
      entry.name.assign(p, 11);
      entry.first = (uint32_t{le::get16(p + 0x14)} << 16) | le::get16(p + 0x1A);
      entry.size = le::get32(p + 0x1C);
      m.table.push_back(entry);
    }
  }
  return m;
}

std::string ReadBack::file(const std::string& name83) const {
  for (const TableEntry& e : table) {
    if (e.name != name83) continue;
    std::string out;
    const uint32_t spb = block / 512;
    // Virtual clusters start at 2. With 512-byte blocks, a 1300-byte file at cluster 5 takes
    // sequence entries 3, 4 and 5, and the 1536 bytes read are then cut to 1300.
    for (uint32_t v = e.first; out.size() < e.size; ++v)
      out += read(origin + uint64_t{sequence.at(v - 2)} * spb, spb);
    out.resize(e.size);
    return out;
  }
  throw std::runtime_error("no file " + name83 + " in the table");
}

std::string read_loader(uint32_t list_sector, const SectorReader& read) {
  std::string list = read(list_sector, 1);
  std::string out;
  // One sector holds 128 four-byte numbers, so a full list has no closing zero.
  for (uint32_t i = 0; i < 128; ++i) {
    uint32_t s = le::get32(&list[4 * i]);
    if (s == 0) break;
    out += read(s, 1);
  }
  return out;
}

}  // namespace maptest
