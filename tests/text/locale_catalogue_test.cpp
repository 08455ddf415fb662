// locale_catalogue_test.cpp --- converter names for unknown code pages come from the catalogue
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/win32_dir.h"
#include "library/locale_format.h"
#include "library/message_catalog.h"
#include "library/message_catalog_writer.h"
#include "tests/support/temp_dir.h"

namespace {

// The highest message used is 280, so 281 entries are the fewest that hold it. The same number
// sizes the written catalogue and the one that reads it.
constexpr uint32_t kMessages = 281;

// A catalogue of 281 messages whose 276 and 280 name the converters,
// installed as the program's catalogue while it lives.
class CatalogueFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<CatalogueEntry> entries(kMessages);
    entries[276] = {u"", "cp850", true};
    entries[280] = {u"", "iso-8859-15", true};
    std::ofstream(dir_.file("c.msg"), std::ios::binary) << buildMessageCatalogue(entries);
    // The folder is opened through the program's own directory layer, which takes a UTF-16 path
    // with a drive. Each byte becomes one unit, which suits an ASCII path.
    std::u16string path = u"Z:";
    for (char c : dir_.path()) path += static_cast<char16_t>(c);
    std::unique_ptr<rio_dir> folder(get_current_dir()->open_dir(path.c_str()));
    ASSERT_NE(folder, nullptr);
    std::unique_ptr<ri_file> in(folder->open_read(u"c.msg"));
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(MessageCatalog::read(catalogue_, in.get()));
    // The global points into the fixture, so TearDown must clear it before the member is
    // destroyed.
    programCatalog = &catalogue_;
  }
  void TearDown() override {
    doneLocaleFormats();
    programCatalog = nullptr;
    unsetenv("STAVEMARK_CODEPAGES");
  }

  stvtest::TempDir dir_;
  MessageCatalog catalogue_{"c.msg", kMessages};
};

// The variable lists the ANSI page first and the OEM page second. Neither 1256 nor 720 is known
// here, so message 276 names the OEM converter and message 280 the ANSI one.
TEST_F(CatalogueFixture, UnknownCodePagesTakeTheCatalogueNames) {
  ASSERT_EQ(setenv("STAVEMARK_CODEPAGES", "1256,720", 1), 0);
  initLocaleFormats();
  EXPECT_EQ(oemConverterName(), "cp850");
  EXPECT_EQ(ansiConverterName(), "iso-8859-15");
  EXPECT_NE(ansiConverter(), nullptr);
}

// The catalogue is installed here too, but its names differ from both expected ones, so a wrong
// lookup would show.
TEST_F(CatalogueFixture, KnownCodePagesIgnoreTheCatalogue) {
  ASSERT_EQ(setenv("STAVEMARK_CODEPAGES", "1250,852", 1), 0);
  initLocaleFormats();
  EXPECT_EQ(oemConverterName(), "cp852");
  EXPECT_EQ(ansiConverterName(), "iso-8859-2");
}

TEST(LocaleWithoutCatalogueTest, UnknownCodePageLeavesNoConverter) {
  // A catalogue left installed by an earlier test would supply names and defeat this case.
  ASSERT_EQ(programCatalog, nullptr);
  ASSERT_EQ(setenv("STAVEMARK_CODEPAGES", "1256,720", 1), 0);
  initLocaleFormats();
  EXPECT_TRUE(oemConverterName().empty());
  EXPECT_EQ(oemConverter(), nullptr);
  // Without the fixture there is no TearDown, so the case undoes its own setup.
  doneLocaleFormats();
  unsetenv("STAVEMARK_CODEPAGES");
}

}  // namespace
