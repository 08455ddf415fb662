// message_catalog_writer.h --- building message catalogue files from id and text pairs
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// One message: UTF-16 text, or a byte text (a converter name) when `bytes` is set.
struct CatalogueEntry {
  std::u16string text;
  std::string bytes;
  bool isBytes = false;
};

// The catalogue file for messages 0 .. entries.size() - 1, in the format that
// MessageCatalog::read takes: offsets ascend with the id, byte texts are
// padded to an even length, and the pool ends with the last terminator.
std::string buildMessageCatalogue(const std::vector<CatalogueEntry>& entries);

// Reads the catalogue's source text: one "id<TAB>text" a line (UTF-8; "\n"
// is a line feed, "\t" a tab; lines that are empty or begin with "#" are
// skipped). Ids without a line get an empty text.
std::vector<CatalogueEntry> readCatalogueText(std::istream& in);
