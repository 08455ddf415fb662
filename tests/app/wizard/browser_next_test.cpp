// Next on the archive pages follows the browser's entry: a new archive may
// be a file or a new name; an archive to open must be an existing file that
// the preview did not find to be something else. And the restore
// destination page's header for a disk or a partition.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "app/wizard/tallowin_wizard.h"
#include "app/wizard/wizard_browser_next.h"
#include "host/win32_dir.h"
#include "library/message_catalog.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_catalogue.h"
#include "ui/files/file_browser_item.h"

namespace {

TEST(ArchiveBrowserNext, ByPageAndEntry) {
  stvtest::TempDir dir;
  std::ofstream(dir.file("image.vkz")) << "x";
  std::filesystem::create_directory(dir.file("folder"));
  std::unique_ptr<rio_dir> folder(get_current_dir()->open_dir(FXWString::fromUtf8("Z:" + dir.path() + "/").text()));
  ASSERT_TRUE(folder);

  struct Case {
    const char* name;  // null: no entry
    uint32_t found;    // what the preview found in the file
    int32_t page;
    WizardNext next;
  };
  const Case cases[] = {
      {"image.vkz", 0, 4, WizardNext::On},
      {"new.vkz", 0, 4, WizardNext::On},
      {"folder", 0, 4, WizardNext::Off},
      {nullptr, 0, 4, WizardNext::Off},
      {"image.vkz", 0, 12, WizardNext::On},
      {"image.vkz", ARCHIVE_OPEN, 12, WizardNext::On},
      {"image.vkz", ARCHIVE_PASSWORD, 24, WizardNext::On},
      {"image.vkz", ARCHIVE_NOT_ARCHIVE, 12, WizardNext::Off},
      {"image.vkz", ARCHIVE_NOT_ARCHIVE, 24, WizardNext::Off},
      {"new.vkz", 0, 12, WizardNext::Off},
      {"folder", 0, 24, WizardNext::Off},
      {nullptr, 0, 24, WizardNext::Off},
      {"image.vkz", 0, 5, WizardNext::Unchanged},
      {nullptr, 0, 14, WizardNext::Unchanged},
  };
  for (const Case& c : cases) {
    std::unique_ptr<FXKFileBrowserItem> entry;
    if (c.name != nullptr) {
      entry = std::make_unique<FXKFileBrowserItem>(folder.get(), FXWString::fromUtf8(c.name));
      entry->archiveState = c.found;
    }
    EXPECT_EQ(archiveBrowserNext(c.page, entry.get()), c.next)
        << (c.name != nullptr ? c.name : "(none)") << " on page " << c.page << " found " << std::hex << c.found;
  }
}

TEST(RestoreTargetHeader, DiskOrPartition) {
  stvtest::install_ui_catalogue();
  EXPECT_EQ(restoreTargetTitle(true).toUtf8(), "Restored Hard Disk Drive Location");
  EXPECT_EQ(restoreTargetTitle(false).toUtf8(), "Restored Partition Location");
  EXPECT_EQ(restoreTargetSubtitle(true).toUtf8(), "You should select a hard disk drive for the restore.");
  EXPECT_EQ(restoreTargetSubtitle(false).toUtf8(), "Select a target partition or free space for the restore.");
}

}  // namespace
