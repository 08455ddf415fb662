// message_catalog_writer.cpp --- writes the catalogue file format
#include "library/message_catalog_writer.h"

#include <cstdlib>

#include "library/endian.h"
#include "library/fxwstring.h"

namespace {

// Turns lines of source text into entries, and entries into the bytes of a catalogue file. An id
// is an index into the vector, so the file holds it only as a place in the offset table. Offsets
// count from the pool's start, and each entry leaves the pool at an even length because the reader
// refuses odd offsets.
std::u16string unescape(const std::string& utf8) {
  std::string plain;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\\' && i + 1 < utf8.size() && (utf8[i + 1] == 'n' || utf8[i + 1] == 't')) {
      plain += utf8[++i] == 'n' ? '\n' : '\t';
    } else {
      plain += utf8[i];
    }
  }
  FXWString text = FXWString::fromUtf8(plain);
  return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

}  // namespace

std::vector<CatalogueEntry> readCatalogueText(std::istream& in) {
  std::vector<CatalogueEntry> entries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0) continue;
    char* end = nullptr;
    const unsigned long id = std::strtoul(line.c_str(), &end, 10);
    // The number must reach right up to the tab, and the cap bounds how far one id can grow the
    // vector.
    if (end != line.c_str() + tab || id > 65535) continue;
    if (entries.size() <= id) entries.resize(id + 1);
    // A later line with the same id replaces the earlier text.
    entries[id].text = unescape(line.substr(tab + 1));
  }
  return entries;
}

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
  // A last byte text of odd length, such as "cp437", ends in a single zero byte, but the reader
  // wants a whole zero unit; an empty pool gets one too.
  if (pool.empty() || pool[pool.size() - 1] != '\0' || pool[pool.size() - 2] != '\0') pool.append(2, '\0');
  std::string out(8 + 4 * offsets.size(), '\0');
  le::put32(out.data(), static_cast<uint32_t>(offsets.size()));
  le::put32(out.data() + 4, static_cast<uint32_t>(pool.size()));
  for (size_t i = 0; i < offsets.size(); ++i) le::put32(out.data() + 8 + 4 * i, offsets[i]);
  return out + pool;
}
