// ui_catalogue.cpp --- the program's catalogue from resources/stvmark.txt
#include "tests/ui/ui_catalogue.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/win32_dir.h"
#include "library/fxwstring.h"
#include "library/message_catalog.h"
#include "library/message_catalog_writer.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace stvtest {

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

void install_ui_catalogue() {
  static std::unique_ptr<MessageCatalog> catalogue;
  if (catalogue) return;
  const char* source = std::getenv("STV_SOURCE_DIR");
  if (source == nullptr) throw FixtureError("STV_SOURCE_DIR is not set: run the test through ctest");
  std::ifstream in(std::string(source) + "/resources/stvmark.txt");
  if (!in) throw FixtureError("cannot read resources/stvmark.txt");
  std::vector<CatalogueEntry> entries;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    size_t id = std::stoul(line.substr(0, tab));
    if (entries.size() <= id) entries.resize(id + 1);
    entries[id].text = unescape(line.substr(tab + 1));
  }
  static TempDir dir;
  std::ofstream(dir.file("stvmark.msg"), std::ios::binary) << buildMessageCatalogue(entries);
  std::u16string path = u"Z:";
  for (char c : dir.path()) path += static_cast<char16_t>(c);
  std::unique_ptr<rio_dir> folder(get_current_dir()->open_dir(path.c_str()));
  if (!folder) throw FixtureError("cannot open the catalogue folder");
  std::unique_ptr<ri_file> file(folder->open_read(u"stvmark.msg"));
  catalogue = std::make_unique<MessageCatalog>("stvmark.msg", static_cast<uint32_t>(entries.size()));
  if (!file || !MessageCatalog::read(*catalogue, file.get())) throw FixtureError("the catalogue does not read back");
  programCatalog = catalogue.get();
}

}  // namespace stvtest
