// message_catalog_writer.cpp --- writes the catalogue file format
#include "library/message_catalog_writer.h"

#include "library/endian.h"

std::string buildMessageCatalogue(const std::vector<CatalogueEntry>& entries) {
  std::string pool;
  std::vector<uint32_t> offsets;
  for (const CatalogueEntry& e : entries) {
    offsets.push_back(static_cast<uint32_t>(pool.size()));
    if (e.isBytes) {
      pool += e.bytes;
      pool.push_back('\0');
      if (pool.size() % 2 != 0) pool.push_back('\0');
    } else {
      for (char16_t c : e.text) {
        uint8_t b[2];
        le::put16(b, c);
        pool.append(reinterpret_cast<const char*>(b), 2);
      }
      pool.append(2, '\0');
    }
  }
  if (pool.empty() || pool[pool.size() - 1] != '\0' || pool[pool.size() - 2] != '\0') pool.append(2, '\0');
  std::string out(8 + 4 * offsets.size(), '\0');
  le::put32(out.data(), static_cast<uint32_t>(offsets.size()));
  le::put32(out.data() + 4, static_cast<uint32_t>(pool.size()));
  for (size_t i = 0; i < offsets.size(); ++i) le::put32(out.data() + 8 + 4 * i, offsets[i]);
  return out + pool;
}
