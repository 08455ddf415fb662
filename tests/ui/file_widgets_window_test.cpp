// The file-browsing widgets on a page of a test wizard under Xvfb, driven with
// xdotool; the archive preview over archives written by the archive writer.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/volume_writer.h"
#include "engine/command/session.h"
#include "engine/device/device_memory.h"
#include "host/win32_dir.h"
#include "library/endian.h"
#include "library/fxwstring_fox.h"
#include "library/message_catalog.h"
#include "tests/host/host_drive.h"
#include "tests/session/session_fixture.h"
#include "tests/support/disk_image.h"
#include "tests/support/wait.h"
#include "tests/support/x/x_display.h"
#include "tests/ui/look_shot.h"
#include "tests/ui/window_fixture.h"
#include "tests/ui/wizard_test_pages.h"
#include "ui/files/backup_file_preview.h"
#include "ui/files/dir_tree_list.h"
#include "ui/files/file_list.h"
#include "ui/files/file_name_field.h"
#include "ui/files/file_preview_panel.h"
#include "ui/files/shell_file_browser.h"
#include "ui/text/text_view.h"
#include "ui/widgets/drive_view.h"
#include "ui/widgets/partition_bar_layout.h"
#include "ui/widgets/partition_view.h"
#include "ui/wizard/wizard_containers.h"
#include "ui/wizard/wizard_file_items.h"

namespace {

using namespace FX;
using stvtest::TestWizard;
using stvtest::WindowTest;
using stvtest::xdotool;

// The fixture's GUI-thread helpers, for helpers outside the fixtures.
struct Gui : WindowTest {
  static void run(const std::function<void()>& work) { onGui(work); }
  static bool until(const std::function<bool()>& check) { return waitOnGui(check); }
};

// Asks `check` on the GUI thread until it holds.
bool waitFor(const std::function<bool()>& check) { return Gui::until(check); }

constexpr FXuint kWizardOptions = WIZARD_NEXT | WIZARD_CANCEL | DECOR_TITLE | DECOR_BORDER | DECOR_CLOSE;

// The wizard's only page, holding `items`.
void addOnlyPage(TestWizard& wizard, const char16_t* title, FXKWizardContainer* items) {
  wizard.lastPage = 0;
  FXKWizardPageDesc page;
  page.id = 0;
  page.title = FXWString(title);
  page.items = items;
  wizard.addPage(page);
}

// Runs `drive` on a thread of its own while the wizard runs its modal loop;
// whatever happens there, the wizard is closed again.
void driveWizard(TestWizard& wizard, const std::function<void()>& drive) {
  std::thread driver([&] {
    struct Closer {
      TestWizard& w;
      ~Closer() {
        Gui::run([&] {
          FXButton* cancel = w.cancelButton();
          cancel->getTarget()->handle(cancel, FXSEL(SEL_COMMAND, cancel->getSelector()), nullptr);
        });
      }
    } closer{wizard};
    drive();
  });
  wizard.execute(PLACEMENT_SCREEN);
  driver.join();
}

class FileWidgetsWindow : public WindowTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(drive.file("work/sub"));
    std::filesystem::create_directories(drive.file("work/other"));
    drive.put("work/old.vkz", "not an archive");
    for (int i = 0; i < 1000; ++i) std::filesystem::create_directories(drive.file("big/d" + std::to_string(i)));
  }

  hosttest::TempDrive drive;
};

// The widgets the page built, found by class.
template <class T>
T* findWidget(FXWindow* root) {
  if (auto* w = dynamic_cast<T*>(root)) return w;
  for (FXWindow* child = root->getFirst(); child != nullptr; child = child->getNext())
    if (T* found = findWidget<T>(child)) return found;
  return nullptr;
}

TEST_F(FileWidgetsWindow, UserTypesNamesAndFoldersAndTheViewsFollow) {
  std::unique_ptr<rio_dir> root(drive.root());
  std::unique_ptr<FXKFileBrowser> browser(FXKFileBrowser::newShellFileBrowser(root.get(), app(), nullptr, 1));
  browser->setPatterns(FXWString(messageText(34)));
  ASSERT_TRUE(browser->setDirectory(FXWString(u"T:\\work\\"), false));
  browser->setCurrentFile(FXWString(u"old.vkz"), false);

  TestWizard wizard(mainWindow(), u"File wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                    kWizardOptions, 10, 10, 760, 640);
  auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  items->setLayout(LAYOUT_FILL_X | LAYOUT_FILL_Y);
  items->addItem(new FXKWizardFileNameFilter(browser.get(), LAYOUT_FILL_X));
  items->addItem(new FXKWizardFileNameField(browser.get(), LAYOUT_FILL_X | FILENAME_COMPLETION));
  auto* views = new FXKWizardHorizontalItem(items, nullptr, FXWString());
  views->setLayout(LAYOUT_FILL_X | LAYOUT_FILL_Y);
  views->addItem(new FXKWizardDirTreeList(browser.get(), TREELIST_BROWSESELECT | TREELIST_SHOWS_LINES |
                                                              TREELIST_SHOWS_BOXES | TREELIST_ROOT_BOXES));
  views->addItem(new FXKWizardFileList(browser.get(), LIST_BROWSESELECT));
  views->addItem(new FXKWizardFilePreviewPanel(browser.get(), 0));
  addOnlyPage(wizard, u"Choose an archive", items);

  std::string afterName, treeAfterName, afterFolder, currentAfterF5;
  bool typedIsTyped = false, workStillExpanded = false, bigListedAtOnce = false;
  int bigChildren = 0;
  std::string shot, fieldText, pathSeen;
  driveWizard(wizard, [&] {
    unsigned long id = waitForWindow("File wizard");
    ASSERT_NE(id, 0u);
    FXKFileNameField* field = nullptr;
    FXKDirTreeList* tree = nullptr;
    FXKFileList* list = nullptr;
    ASSERT_TRUE(waitFor([&] {
      field = findWidget<FXKFileNameField>(&wizard);
      tree = findWidget<FXKDirTreeList>(&wizard);
      list = findWidget<FXKFileList>(&wizard);
      return field != nullptr && tree != nullptr && list != nullptr;
    }));
    // The views show the current entry; the rows settle with their icons.
    ASSERT_TRUE(waitFor([&] { return list->getNumItems() == 3 && list->pendingCount() == 0; }));
    settle();
    shot = shoot("file_page_rows", id);

    clickOn(field);
    xdotool("key --clearmodifiers ctrl+a");
    xdotool("type --delay 30 name");
    bool named = waitFor([&] { return browser->getCurrentPath().toUtf8() == "T:\\work\\name.vkz"; });
    onGui([&] {
      fieldText = field->getText().text();
      pathSeen = browser->getCurrentPath().toUtf8();
    });
    ASSERT_TRUE(named) << "field " << fieldText << ", current " << pathSeen;
    onGui([&] {
      afterName = browser->getCurrentPath().toUtf8();
      typedIsTyped = (browser->getCurrentItem()->flags & ENTRY_TYPED) != 0;
      auto* item = static_cast<FXKDirTreeItem*>(tree->getCurrentItem());
      treeAfterName = item != nullptr ? item->entry.getPath().toUtf8() : "";
    });

    clickOn(field);
    xdotool("key --clearmodifiers ctrl+a");
    xdotool("type --delay 30 sub/");
    ASSERT_TRUE(waitFor([&] { return field->getText() == "sub/"; }));
    // At once: no timer stands between a typed folder and the browser.
    onGui([&] { afterFolder = browser->getCurrentPath().toUtf8(); });

    // F5 in the tree rebuilds it and keeps the opened folders open.
    onGui([&] { tree->setFocus(); });
    xdotool("key --clearmodifiers F5");
    ASSERT_TRUE(waitFor([&] { return tree->getFirstItem() != nullptr; }));
    onGui([&] {
      FXTreeItem* work = nullptr;
      for (FXTreeItem* child = tree->getFirstItem()->getFirst(); child != nullptr; child = child->getNext())
        if (child->getText() == "work") work = child;
      workStillExpanded = work != nullptr && work->isExpanded();
      auto* item = static_cast<FXKDirTreeItem*>(tree->getCurrentItem());
      currentAfterF5 = item != nullptr ? item->entry.getPath().toUtf8() : "";
    });

    // A folder of 1,000 subfolders lists at once; the refinement follows.
    clickOn(field);
    xdotool("key --clearmodifiers ctrl+a");
    xdotool("type --delay 30 T:/big/");
    ASSERT_TRUE(waitFor([&] { return browser->getCurrentPath().toUtf8() == "T:\\big\\"; }));
    onGui([&] {
      auto* item = tree->getCurrentItem();
      for (FXTreeItem* child = item != nullptr ? item->getFirst() : nullptr; child != nullptr; child = child->getNext())
        ++bigChildren;
      bigListedAtOnce = list->getNumItems() == 1000;
    });
  });
  EXPECT_EQ(afterName, "T:\\work\\name.vkz");
  EXPECT_TRUE(typedIsTyped);
  EXPECT_EQ(treeAfterName, "T:\\work\\");
  EXPECT_EQ(afterFolder, "T:\\work\\sub\\");
  EXPECT_TRUE(workStillExpanded);
  EXPECT_EQ(currentAfterF5, "T:\\work\\sub\\");
  EXPECT_EQ(bigChildren, 1000);
  EXPECT_TRUE(bigListedAtOnce);
  EXPECT_TRUE(std::filesystem::exists(shot));
}

// Remembers every folder whose listing it is asked about.
class ListingBrowser : public FXKShellFileBrowser {
 public:
  using FXKShellFileBrowser::FXKShellFileBrowser;
  bool acceptEntry(rio_dir* dir, i_dir::iterator* position) override {
    const char16_t* path = dir != nullptr ? dir->path() : nullptr;
    listed.insert(path != nullptr ? FXWString(path).toUtf8() : std::string());
    return FXKShellFileBrowser::acceptEntry(dir, position);
  }
  std::set<std::string> listed;
};

// The tree lists the folders on the way to the current one and nothing
// below them: a subfolder keeps its expander until it is opened, and an
// empty one loses it then.
TEST_F(FileWidgetsWindow, TreeListsOnlyTheFoldersItOpens) {
  std::unique_ptr<rio_dir> root(drive.root());
  ListingBrowser browser(root.get(), app(), nullptr, 1);
  ASSERT_TRUE(browser.setDirectory(FXWString(u"T:\\big\\"), false));

  TestWizard wizard(mainWindow(), u"Tree wizard", nullptr, nullptr, nullptr, FXWString(), FXWString(), 0,
                    kWizardOptions, 10, 10, 480, 400);
  auto* items = new FXKWizardVerticalItem(nullptr, nullptr, FXWString());
  items->setLayout(LAYOUT_FILL_X | LAYOUT_FILL_Y);
  items->addItem(new FXKWizardDirTreeList(&browser, TREELIST_BROWSESELECT | TREELIST_SHOWS_LINES |
                                                      TREELIST_SHOWS_BOXES | TREELIST_ROOT_BOXES));
  addOnlyPage(wizard, u"Folders", items);

  int subfoldersListed = -1, withBox = 0, children = 0;
  bool emptyKeepsBox = true;
  driveWizard(wizard, [&] {
    ASSERT_NE(waitForWindow("Tree wizard"), 0u);
    FXKDirTreeList* tree = nullptr;
    ASSERT_TRUE(waitFor([&] {
      tree = findWidget<FXKDirTreeList>(&wizard);
      return tree != nullptr && tree->pendingCount() == 0;
    }));
    onGui([&] {
      // "work" beside "big" holds files; the folders of "big" are empty.
      subfoldersListed = 0;
      for (const std::string& path : browser.listed)
        if (path.find("\\big\\d") != std::string::npos || path.find("\\work") != std::string::npos)
          ++subfoldersListed;
      FXTreeItem* big = tree->getCurrentItem();
      FXTreeItem* d5 = nullptr;
      for (FXTreeItem* child = big != nullptr ? big->getFirst() : nullptr; child != nullptr; child = child->getNext()) {
        ++children;
        if (child->hasItems()) ++withBox;
        if (child->getText() == "d5") d5 = child;
      }
      if (d5 != nullptr) {
        tree->expandTree(d5, TRUE);
        emptyKeepsBox = d5->hasItems();
      }
    });
  });
  std::string listed;
  for (const std::string& path : browser.listed) listed += path + " ";
  EXPECT_EQ(subfoldersListed, 0) << listed;
  EXPECT_EQ(children, 1000);
  EXPECT_EQ(withBox, 1000) << "unopened folders keep their expander; listed " << listed;
  EXPECT_FALSE(emptyKeepsBox) << "an empty folder loses it once opened";
}

// ---- the archive preview

using Bytes = std::vector<uint8_t>;

struct ArchiveSpec {
  int disks = 1;
  std::u16string comment;
  const char* password = nullptr;
};

// An archive of `spec.disks` small memory disks at `prefix` + ".vkz".
void writeArchive(const std::u16string& prefix, const ArchiveSpec& spec) {
  std::vector<std::unique_ptr<volcore::MemoryDevice>> devices;
  backupmedia::MultiFileArchiveWriter* writer =
      backupmedia::CreateFileArchiveWriter(static_cast<ro_dir*>(get_current_dir()), prefix.c_str(), u".vkz", nullptr,
                                           0);
  ASSERT_NE(writer, nullptr);
  std::unique_ptr<volcore::BackupImageBuilderImp> builder(volcore::CreateBackupImageBuilder(writer));
  ASSERT_TRUE(builder);
  if (spec.password) builder->SetPassword(spec.password, static_cast<uint32_t>(std::strlen(spec.password)));
  // As the wizard stores them: with their terminating zero.
  if (!spec.comment.empty())
    builder->SetComments(spec.comment.c_str(), static_cast<uint32_t>((spec.comment.size() + 1) * 2));
  for (int d = 0; d < spec.disks; ++d) {
    Bytes bytes(1024 * 512, static_cast<uint8_t>(d + 1));
    devices.push_back(std::make_unique<volcore::MemoryDevice>(bytes));
    volcore::DiskRecord disk{};
    disk.diskIndex = static_cast<uint32_t>(d + 1);
    disk.lastSector = 1023;
    disk.sectorsPerTrack = 63;
    disk.maxHead = 15;
    disk.sectorSize = 512;
    std::strcpy(disk.model, "MEMORY DISK");
    volcore::SectorRange ranges[] = {{0, 63}};
    ASSERT_EQ(builder->AddDisk(disk, devices.back().get(), ranges, 1, nullptr, nullptr), nullptr);
  }
  ASSERT_EQ(builder->FinishArchive(), nullptr);
}

// Records what the browser's target is told.
class Told : public FXObject {
 public:
  long handle(FXObject*, FXSelector sel, void*) override {
    if (FXSELTYPE(sel) == SEL_CHANGED) ++count;
    return 1;
  }
  int count = 0;
};

class ArchivePreviewWindow : public WindowTest {
 protected:
  void SetUp() override {
    onGui([&] {
      browser.reset(new FXKShellFileBrowser(drive.root().get(), app(), &told, 20066));
      shell = new FXDialogBox(mainWindow(), "Preview", DECOR_TITLE | DECOR_BORDER, 0, 0, 320, 420);
      preview = new FXKBackupFilePreview(shell, browser.get());
      shell->create();
    });
  }
  void TearDown() override {
    onGui([&] {
      delete shell;
      browser.reset();
    });
    WindowTest::TearDown();
  }

  std::u16string archive(const std::string& name) {
    std::string path = drive.file(name);
    return FXWString::fromUtf8("Z:" + path.substr(0, path.rfind('.'))).text();
  }
  // Shows the named file of T: in the preview and answers the entry's mark.
  uint32_t show(const char16_t* name, std::string* text = nullptr, const char16_t* folder = u"T:\\") {
    uint32_t state = 0;
    onGui([&] {
      std::unique_ptr<rio_dir> dir(get_current_dir()->open_dir(folder));
      FXKFileBrowserItem entry(dir.get(), FXWString(name));
      preview->update(&entry);
      state = entry.archiveState;
      if (text != nullptr) *text = preview->getTextView()->plainText().toUtf8();
    });
    return state;
  }

  hosttest::TempDrive drive;
  sessiontest::Session session{{}};
  Told told;
  std::unique_ptr<FXKFileBrowser> browser;
  FXDialogBox* shell = nullptr;
  FXKBackupFilePreview* preview = nullptr;
};

TEST_F(ArchivePreviewWindow, CommentsArePlainTextAndAMissingCommentSaysSo) {
  writeArchive(archive("plain.vkz"), {});
  writeArchive(archive("linked.vkz"), {1, u"See <link url=\"http://x\">here</link> <b>now"});
  std::string text;
  EXPECT_EQ(show(u"plain.vkz", &text), ARCHIVE_OPEN);
  EXPECT_EQ(text, "No description is available for this image archive.");
  EXPECT_EQ(show(u"linked.vkz", &text), ARCHIVE_OPEN);
  EXPECT_EQ(text, "See <link url=\"http://x\">here</link> <b>now");
  EXPECT_GE(told.count, 2);
}

TEST_F(ArchivePreviewWindow, PasswordIsRemarkedAndDisksAreNotShown) {
  writeArchive(archive("locked.vkz"), {1, u"Weekly", "secret"});
  std::string text;
  EXPECT_EQ(show(u"locked.vkz", &text), ARCHIVE_PASSWORD);
  EXPECT_EQ(text, "Weekly\n\nThe selected archive is protected by a password.");
  EXPECT_EQ(preview->getArchiveFlags(), BACKUPPREVIEW_PASSWORD);
  EXPECT_EQ(preview->diskRowCount(), 0);
}

TEST_F(ArchivePreviewWindow, TwoDisksGiveTwoRowsOfBlockAndBarInAtMostHalfTheHeight) {
  writeArchive(archive("two.vkz"), {2, u"Two disks"});
  EXPECT_EQ(show(u"two.vkz"), ARCHIVE_OPEN);
  ASSERT_EQ(preview->diskRowCount(), 2);
  onGui([&] {
    shell->show(PLACEMENT_SCREEN);
    shell->layout();
    preview->layout();
  });
  app()->runWhileEvents();
  onGui([&] {
    FXint below = preview->getHeight() - preview->getNameLabel()->getHeight();
    EXPECT_TRUE(preview->getDiskFrame()->shown());
    EXPECT_LE(preview->getDiskFrame()->getHeight(), below / 2);
    int row = 0;
    for (FXWindow* r = preview->getDiskList()->getFirst(); r != nullptr; r = r->getNext(), ++row) {
      SCOPED_TRACE(row);
      ASSERT_EQ(r->numChildren(), 2);
      auto* block = dynamic_cast<FXKDriveView*>(r->childAtIndex(0));
      auto* bar = dynamic_cast<FXKPartitionView*>(r->childAtIndex(1));
      ASSERT_NE(block, nullptr);
      ASSERT_NE(bar, nullptr);
      // The bar fills the row beside the block and shows the block's disk.
      EXPECT_GE(bar->getX(), block->getX() + block->getWidth());
      EXPECT_GT(bar->getWidth(), 0);
      for (int i = 0; i < bar->getNumItems(); ++i) EXPECT_EQ(bar->getItem(i)->disk, block->getDisk());
      // These disks hold no partition table: as on the machine, the engine
      // knows neither partitions nor free space on them, so no box shows.
      for (int i = 0; i < bar->getNumItems(); ++i) EXPECT_FALSE(bar->getItem(i)->isShown());
    }
    EXPECT_EQ(row, 2);
    ASSERT_NE(preview->getLastPartitionView(), nullptr);
    EXPECT_EQ(preview->getLastPartitionView()->getParent(), preview->getDiskList()->getLast());
    shell->hide();
  });
}

TEST_F(ArchivePreviewWindow, FilesThatAreNoArchivesAreMarkedSo) {
  drive.put("fake.vkz", "PK not an archive at all");
  drive.put("empty.vkz", "");
  writeArchive(archive("good.vkz"), {1, u"x"});
  std::string good;
  {
    std::ifstream in(drive.file("good.vkz"), std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  drive.put("cut.vkz", good.substr(0, good.size() / 2));
  std::string flipped = good;
  for (size_t i = 64; i < flipped.size(); i += 97) flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
  drive.put("flipped.vkz", flipped);
  for (const char16_t* name : {u"fake.vkz", u"empty.vkz", u"cut.vkz"}) {
    std::string text;
    EXPECT_EQ(show(name, &text), ARCHIVE_NOT_ARCHIVE) << FXWString(name).toUtf8();
    EXPECT_EQ(text, "The selected file is not an Korvane Stavemark archive.");
  }
  // Damage inside the data may only show when the data are read: the
  // preview opens it or refuses it, and says which.
  uint32_t state = show(u"flipped.vkz");
  EXPECT_TRUE(state == ARCHIVE_NOT_ARCHIVE || state == ARCHIVE_OPEN || state == ARCHIVE_PASSWORD) << state;
}

// Mutations of a written archive: cut short, single bytes flipped, and runs
// of 0xFF that claim huge sizes and counts. Each is refused or opened, and
// says which; none may crash the preview (the suite runs under ASan).
TEST_F(ArchivePreviewWindow, MutatedArchivesAreRefusedOrOpenedNeverACrash) {
  writeArchive(archive("base.vkz"), {2, u"base comment", nullptr});
  std::string good;
  {
    std::ifstream in(drive.file("base.vkz"), std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(good.size(), 512u);
  const size_t step = good.size() / 48 + 1;
  int refused = 0;
  for (size_t at = 0; at < good.size(); at += step) {
    std::string cut = good.substr(0, at);
    std::string flipped = good;
    flipped[at] = static_cast<char>(flipped[at] ^ 0xFF);
    std::string huge = good;
    for (size_t k = at; k < at + 4 && k < huge.size(); ++k) huge[k] = '\xFF';
    for (const std::string* bytes : {&cut, &flipped, &huge}) {
      drive.put("m.vkz", *bytes);
      // A new name each time: the preview re-reads only another path.
      std::filesystem::rename(drive.file("m.vkz"), drive.file("m" + std::to_string(at) + ".vkz"));
      std::u16string name = FXWString::fromUtf8("m" + std::to_string(at) + ".vkz").text();
      uint32_t state = show(name.c_str());
      EXPECT_TRUE(state == ARCHIVE_NOT_ARCHIVE || state == ARCHIVE_OPEN || state == ARCHIVE_PASSWORD)
          << "offset " << at << " state " << state;
      if (state == ARCHIVE_NOT_ARCHIVE) ++refused;
      std::filesystem::remove(drive.file("m" + std::to_string(at) + ".vkz"));
    }
  }
  EXPECT_GT(refused, 0);
}

TEST_F(ArchivePreviewWindow, TheSameNameInAnotherFolderIsOpenedAnew) {
  std::filesystem::create_directories(drive.file("a"));
  std::filesystem::create_directories(drive.file("b"));
  writeArchive(archive("a/x.vkz"), {1, u"first"});
  drive.put("b/x.vkz", "no archive");
  std::string text;
  EXPECT_EQ(show(u"x.vkz", &text, u"T:\\a\\"), ARCHIVE_OPEN);
  EXPECT_EQ(show(u"x.vkz", nullptr, u"T:\\a\\"), ARCHIVE_OPEN);  // the one on show: marked, not read again
  EXPECT_EQ(preview->openCount(), 1);
  EXPECT_EQ(show(u"x.vkz", &text, u"T:\\b\\"), ARCHIVE_NOT_ARCHIVE);
  EXPECT_EQ(text, "The selected file is not an Korvane Stavemark archive.");
}


// ---- the archive preview over a partitioned disk

// A disk laid out by sfdisk with a FAT16 and an NTFS partition, imaged by the
// engine into an archive without a password (made once for the suite).
class PartitionedArchivePreview : public ArchivePreviewWindow {
 protected:
  static void SetUpTestSuite() {
    ArchivePreviewWindow::SetUpTestSuite();
    made_ = new stvtest::TempDir;
    disk_ = new stvtest::DiskImage(stvtest::make_disk(made_->file("src.img"), 40 << 20, {
        {.size = 16384, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat16, .label = "DATA"}},
        {.size = 0, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Ntfs, .label = "Win"}},
    }));
    sessiontest::Session imaging({disk_->path});
    const std::u16string prefix = FXWString::fromUtf8("Z:" + made_->file("parts")).text();
    auto* writer = backupmedia::CreateFileArchiveWriter(static_cast<ro_dir*>(get_current_dir()), prefix.c_str(),
                                                        u".vkz", nullptr, 0);
    ASSERT_NE(writer, nullptr);
    engineCommand(6, 0);
    engineCommand(31, 1);
    engineCommand(78, 1);
    engineCommand(77, reinterpret_cast<uintptr_t>(volcore::CreateBackupImageBuilder(writer)));
    ASSERT_EQ(engineQuery(88), 0u) << reinterpret_cast<const char*>(engineQuery(204));
  }
  static void TearDownTestSuite() {
    delete disk_;
    delete made_;
  }
  void SetUp() override {
    ArchivePreviewWindow::SetUp();
    ASSERT_TRUE(std::filesystem::exists(made_->file("parts.vkz")));
    std::filesystem::copy_file(made_->file("parts.vkz"), drive.file("parts.vkz"));
  }

  static stvtest::TempDir* made_;
  static stvtest::DiskImage* disk_;
};

stvtest::TempDir* PartitionedArchivePreview::made_ = nullptr;
stvtest::DiskImage* PartitionedArchivePreview::disk_ = nullptr;

// The partitions' colour bars along a pixel row of a shot: where each ends.
// Boxes nobody can choose are drawn paler, so the colour is known only as
// the primary partitions' yellow family.
std::vector<int> yellowRunEnds(const stvtest::Shot& shot, int y) {
  std::vector<int> ends;
  bool inside = false;
  for (int x = 0; x <= shot.width; ++x) {
    bool yellow = false;
    if (x < shot.width) {
      const FXColor c = shot.at(x, y);
      const int r = FXREDVAL(c), g = FXGREENVAL(c), b = FXBLUEVAL(c);
      yellow = r >= 200 && g >= 200 && b + 60 <= g && std::abs(r - g) < 24;
    }
    if (inside && !yellow) ends.push_back(x);
    inside = yellow;
  }
  return ends;
}

TEST_F(PartitionedArchivePreview, TheBarShowsOneBoxPerPartitionInProportionToItsSize) {
  ASSERT_EQ(show(u"parts.vkz"), ARCHIVE_OPEN);
  ASSERT_EQ(preview->diskRowCount(), 1);
  FXKPartitionView* bar = preview->getLastPartitionView();
  ASSERT_NE(bar, nullptr);
  driveWhileLooping([&] {
    onGui([&] {
      shell->resize(560, 420);
      shell->show(PLACEMENT_SCREEN);
    });
    ASSERT_NE(waitForWindow("Preview"), 0u);
    unsigned long id = 0;
    int width = 0;
    onGui([&] {
      id = bar->id();
      width = bar->getWidth();
    });
    // The colour bars run along the top of the boxes, 8 pixels down; each
    // ends at the same place in its box, so from one end to the next is a
    // box's width.
    std::vector<int> ends;
    stvtest::shootPixelsUntil("archive_preview_partitions", id, [&](const stvtest::Shot& shot) {
      ends = shot.height > 8 ? yellowRunEnds(shot, 8) : std::vector<int>{};
      return ends.size() >= 2;
    });
    onGui([&] { shell->hide(); });
    ASSERT_EQ(ends.size(), 2u);
    // The boxes as the partitions sfdisk laid out ask for: the minimum plus
    // a share of the rest in proportion to the size.
    const std::vector<int> expected = partitionBoxWidths(
        {static_cast<uint32_t>(disk_->partition(1).size), static_cast<uint32_t>(disk_->partition(2).size)}, width);
    EXPECT_NEAR(ends[1] - ends[0], expected[1], 2) << "bar of " << width << " pixels";
    EXPECT_NEAR(width - (ends[1] - ends[0]), expected[0], 2);
  });
}


// ---- the longest comments

// An archive store holds no record above 32767 bytes (its length field has
// 15 bits), so the longest comment an archive carries is 16383 characters:
// far below the preview's own cap, which no archive can reach.
constexpr size_t kLongestComment = 16383;

std::u16string longComment(bool words) {
  std::u16string text;
  for (size_t i = 0; text.size() < kLongestComment; ++i) {
    if (words && i % 80 == 79) text += u'\n';
    else if (words && i % 7 == 6) text += u' ';
    else text += static_cast<char16_t>(u'a' + i % 26);
  }
  return text;
}

struct LongCommentCase {
  const char* name;
  bool words;
};

void PrintTo(const LongCommentCase& c, std::ostream* out) { *out << c.name; }

class LongComments : public ArchivePreviewWindow, public ::testing::WithParamInterface<LongCommentCase> {};

TEST_P(LongComments, TheLongestCommentIsShownWholeAndTheWindowAnswers) {
  const std::u16string comment = longComment(GetParam().words);
  writeArchive(archive("long.vkz"), {1, comment});
  driveWhileLooping([&] {
    onGui([&] {
      shell->show(PLACEMENT_SCREEN);
      std::unique_ptr<rio_dir> dir(get_current_dir()->open_dir(u"T:\\"));
      FXKFileBrowserItem entry(dir.get(), FXWString(u"long.vkz"));
      preview->update(&entry);
      EXPECT_EQ(entry.archiveState, ARCHIVE_OPEN);
      EXPECT_TRUE(preview->getTextView()->plainText() == FXWString(comment.c_str()));
    });
    const unsigned long id = waitForWindow("Preview");
    ASSERT_NE(id, 0u);
    // The window goes on painting and taking input: the text shows, and the
    // wheel scrolls it (one word is a single line: nothing to scroll).
    const unsigned long view = [&] {
      unsigned long v = 0;
      onGui([&] { v = preview->getTextView()->id(); });
      return v;
    }();
    bool shows = false;
    // Each case has its own picture: the cases run side by side.
    stvtest::shootPixelsUntil(std::string("archive_preview_long_comment_") + GetParam().name, view, [&](const stvtest::Shot& s) {
      // Dark text in the first line, on a painted (light) background.
      size_t text = 0, light = 0;
      const int rows = std::min(s.height, 24);
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < s.width; ++x) {
          const FXColor c = s.at(x, y);
          const int low = std::min({FXREDVAL(c), FXGREENVAL(c), FXBLUEVAL(c)});
          const int high = std::max({FXREDVAL(c), FXGREENVAL(c), FXBLUEVAL(c)});
          text += high < 100;
          light += low > 150;
        }
      shows = text > 20 && light * 2 > size_t(s.width) * rows;
      return shows;
    });
    EXPECT_TRUE(shows) << "the comment's first line is not drawn";
    if (GetParam().words) {
      int before = 0;
      onGui([&] { before = preview->getTextView()->getYPosition(); });
      clickOn(preview->getTextView(), 5);
      EXPECT_TRUE(waitOnGui([&] { return preview->getTextView()->getYPosition() != before; }));
    }
    onGui([&] { shell->hide(); });
  });
}

INSTANTIATE_TEST_SUITE_P(Texts, LongComments,
                         ::testing::Values(LongCommentCase{"Lines", true}, LongCommentCase{"OneWord", false}),
                         [](const ::testing::TestParamInfo<LongCommentCase>& info) {
                           return std::string(info.param.name);
                         });

// The archive store's comment record made to claim more bytes than the
// store holds (the volume's sizes stay as they are): refused as damaged.
TEST_F(ArchivePreviewWindow, ACommentClaimingMoreThanTheArchiveHoldsIsRefused) {
  writeArchive(archive("claim.vkz"), {1, std::u16string(150, u'c')});
  std::string bytes = drive.get("claim.vkz");
  ASSERT_GT(bytes.size(), 40u);
  // One volume: its payload (the archive) ends where its end block says.
  const uint64_t payload = le::get64(bytes.data() + bytes.size() - 12);
  ASSERT_LE(payload + 12 + 12, bytes.size());
  const size_t end = 12 + payload;
  ASSERT_EQ(le::get32(bytes.data() + end - 4), 0x94E18A2Bu);
  const size_t storeLength = le::get32(bytes.data() + end - 8);
  size_t at = end - 8 - storeLength;
  bool claimed = false;
  while (at + 3 <= end - 8) {
    const uint16_t id = le::get16(bytes.data() + at);
    const size_t header = (uint8_t(bytes[at + 2]) & 0x80) ? 4 : 3;
    size_t length = uint8_t(bytes[at + 2]);
    if (header == 4) length = ((length & 0x7F) << 8) | uint8_t(bytes[at + 3]);
    if (id == 34) {
      ASSERT_EQ(header, 4u);
      bytes[at + 2] = '\xFF';  // 0x7FFF, the most the field can claim
      bytes[at + 3] = '\xFF';
      claimed = true;
      break;
    }
    at += header + length;
  }
  ASSERT_TRUE(claimed);
  drive.put("claim.vkz", bytes);
  std::string text;
  EXPECT_EQ(show(u"claim.vkz", &text), ARCHIVE_NOT_ARCHIVE);
  EXPECT_EQ(text, "The selected file is not an Korvane Stavemark archive.");
}

}  // namespace
