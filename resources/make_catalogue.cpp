// make_catalogue.cpp --- builds a program's catalogue file from its text list
//
// make_catalogue TEXTS OUT COUNT: TEXTS holds "id<TAB>text" lines (\n and \t
// escaped, '#' lines are comments); OUT gets messages 0 to COUNT-1, those
// without a line empty. An id at or past COUNT is an error, so a text never
// silently goes missing from the program.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "library/fxwstring.h"
#include "library/message_catalog_writer.h"

namespace {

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

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_catalogue TEXTS OUT COUNT\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "make_catalogue: cannot read %s\n", argv[1]);
    return 1;
  }
  size_t count = std::strtoul(argv[3], nullptr, 10);
  std::vector<CatalogueEntry> entries(count);
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    char* end = nullptr;
    unsigned long id = std::strtoul(line.c_str(), &end, 10);
    if (tab == std::string::npos || end != line.c_str() + tab || id >= count) {
      std::fprintf(stderr, "%s:%d: not an id below %zu, a tab and a text\n", argv[1], lineNumber, count);
      return 1;
    }
    entries[id].text = unescape(line.substr(tab + 1));
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << buildMessageCatalogue(entries);
  return out ? 0 : 1;
}
