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

// Turns the text catalogue into the binary form and loads it through the program's own folder and
// file classes, so the writer and reader are exercised together. The first call does the work and
// later ones return at once. Any step that fails throws a FixtureError. The static pointer owns
// the catalogue, since programCatalog only borrows it.
void install_ui_catalogue() {
  static std::unique_ptr<MessageCatalog> catalogue;
  if (catalogue) return;
  const char* source = std::getenv("STV_SOURCE_DIR");
  if (source == nullptr) throw FixtureError("STV_SOURCE_DIR is not set: run the test through ctest");
  std::ifstream in(std::string(source) + "/resources/stvmark.txt");
  if (!in) throw FixtureError("cannot read resources/stvmark.txt");
  std::vector<CatalogueEntry> entries = readCatalogueText(in);
  static TempDir dir;
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // opened for reading.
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
