// The shell browser and the drive chooser without a display: shell names and
// icons of the stand-in, and the CD recorders of the stand-in recorder program.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/win32_dir.h"
#include "host/win32_facade.h"
#include "platform/win32/registry.h"
#include "tests/cd/recorder_fixture.h"
#include "tests/support/windows_flavour.h"
#include "tests/ui/ui_catalogue.h"
#include "ui/app/korvane_app.h"
#include "ui/files/select_drive_browser.h"

namespace {

using namespace FX;

FXKorvaneApp* theApp = nullptr;

struct Row {
  std::string name;     // the entry's own name
  std::string display;  // what a view shows
  std::string type;
  int8_t kind;
};

std::vector<Row> rows(FXKFileBrowser& browser) {
  std::vector<Row> out;
  for (std::unique_ptr<FXKFileBrowserItem> e(browser.nextVisibleEntry(true)); e;
       e.reset(browser.nextVisibleEntry(false))) {
    browser.getClosedIcon(e.get());  // a view asks for the icon first, with the texts
    out.push_back({e->name.toUtf8(), browser.getDisplayName(e.get()).toUtf8(), browser.getTypeName(e.get()).toUtf8(),
                   e->type});
  }
  return out;
}

void setRecorderFolder(const std::u16string& folder) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Korvane\\CDRecord", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(k, u"", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * 2));
  RegCloseKey(k);
}

class DriveChooserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    stvtest::install_ui_catalogue();
    if (theApp == nullptr) theApp = new FXKorvaneApp(u"Stavemark", u"Korvane", nullptr);
  }
  void SetUp() override {
    std::string spec = "C=" + c.path() + ",fixed;E=" + e.path() + ",removable,label=STICK;F=" + f.path() +
                       ",removable;G=" + g.path() + ",ramdisk;R=" + r.path() + ",cdrom";
    setenv("STAVEMARK_DRIVES", spec.c_str(), 1);
    useShell("xp");
  }
  void TearDown() override {
    unsetenv("STAVEMARK_DRIVES");
    useShell("xp");
  }
  // The shell version is read when the facade is made.
  void useShell(const char* profile) {
    flavour_.use(profile);
    deleteWin32Facade();
    createWin32Facade();
  }

  stvtest::WindowsFlavour flavour_;
  stvtest::TempDir c, e, f, g, r;
};

TEST_F(DriveChooserTest, MaskTwelveListsRemovableDrivesThenEachRecorder) {
  cdtest::RecorderFolder rec;
  setRecorderFolder(rec.folder().text());
  FXKSelectDriveBrowser chooser(theApp, nullptr, 20067);
  chooser.setDriveMask(12);
  std::vector<Row> got = rows(chooser);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].display, "STICK (E:)");
  EXPECT_EQ(got[0].type, "Removable Disk");
  EXPECT_EQ(got[1].display, "Removable Disk (F:)");
  EXPECT_EQ(got[2].kind, ENTRY_RAMDISK);  // RAM disks pass every mask
  EXPECT_EQ(got[3].kind, ENTRY_RECORDER);
  EXPECT_EQ(got[3].name, "dev=1,0,0");
  EXPECT_EQ(got[3].display, "CD-RW Drive");
  EXPECT_EQ(got[3].type, "STAVEFAK Stand-in CD-RW 1.0");
  // Read once per browser: a second listing does not run the program again.
  std::string log = rec.Get("log");
  EXPECT_EQ(rows(chooser).size(), 4u);
  EXPECT_EQ(rec.Get("log"), log);
  // A recorder entry keeps what it is through copies.
  std::unique_ptr<FXKFileBrowserItem> entry(chooser.nextVisibleEntry(true));
  for (int i = 0; i < 3; ++i) entry.reset(chooser.nextVisibleEntry(false));
  std::unique_ptr<FXKFileBrowserItem> copy(entry->clone());
  auto* recorder = dynamic_cast<FXKSelectDriveItem*>(copy.get());
  ASSERT_NE(recorder, nullptr);
  EXPECT_EQ(recorder->device, "dev=1,0,0");
  EXPECT_EQ(recorder->recorderValue, 5645u);
  EXPECT_EQ(chooser.getClosedIcon(copy.get()), chooser.getIcon(ICON_CD_DRIVE));
}

TEST_F(DriveChooserTest, WithoutARecorderFolderOnlyDrives) {
  FXKSelectDriveBrowser chooser(theApp, nullptr, 20067);
  chooser.setDriveMask(12);
  std::vector<Row> got = rows(chooser);
  ASSERT_EQ(got.size(), 3u);
  for (const Row& row : got) EXPECT_NE(row.kind, ENTRY_RECORDER);
  EXPECT_TRUE(chooser.recordersLoaded());
  // Without mask bit 0x08 recorders are not even looked for.
  FXKSelectDriveBrowser plain(theApp, nullptr, 20067);
  plain.setDriveMask(3);
  rows(plain);
  EXPECT_FALSE(plain.recordersLoaded());
}

TEST_F(DriveChooserTest, EmptyOrRelativeRecorderFoldersRunNothing) {
  cdtest::RecorderFolder rec;
  std::filesystem::current_path(std::filesystem::path(rec.bin()).parent_path());
  for (const char16_t* folder : {u"", u"bin", u"bin\\", u"Z:bin"}) {
    setRecorderFolder(folder);
    FXKSelectDriveBrowser chooser(theApp, nullptr, 20067);
    chooser.setDriveMask(12);
    EXPECT_EQ(rows(chooser).size(), 3u) << FXWString(folder).toUtf8();
  }
  EXPECT_EQ(rec.Get("log"), "");
}

TEST_F(DriveChooserTest, ShellVersionFourKeepsTheCatalogueTypeNames) {
  useShell("nt4");
  ASSERT_EQ(shellMajorVersion, 4u);
  FXKSelectDriveBrowser chooser(theApp, nullptr, 20067);
  chooser.setDriveMask(12);
  std::vector<Row> got = rows(chooser);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].display, "STICK (E:)");  // names are the shell's on every version
  EXPECT_EQ(got[0].type, "Removable Disk Drive");
  EXPECT_EQ(got[2].type, "RAM Disk Drive");
}

TEST_F(DriveChooserTest, ShellBrowserNamesTheTopAndSharesOneIconPerImage) {
  for (int i = 0; i < 5; ++i) std::ofstream(c.path() + "/doc" + std::to_string(i) + ".txt") << "x";
  std::filesystem::create_directory(c.path() + "/folder");
  std::unique_ptr<rio_dir> dir(get_current_dir()->open_dir(u"C:\\"));
  std::unique_ptr<FXKFileBrowser> browser(FXKFileBrowser::newShellFileBrowser(dir.get(), theApp, nullptr, 1));
  auto* shell = dynamic_cast<FXKShellFileBrowser*>(browser.get());
  ASSERT_NE(shell, nullptr);
  std::vector<Row> got = rows(*browser);
  ASSERT_EQ(got.size(), 6u);
  for (const Row& row : got) EXPECT_EQ(row.type, row.kind == ENTRY_FOLDER ? "File Folder" : "TXT File") << row.name;
  EXPECT_EQ(shell->cachedIconCount(), 2u);  // a document and a folder
  // The drive level is the computer, with its own icon.
  std::unique_ptr<rio_dir> top(browser->openTopDirectory());
  FXKFileBrowserItem computer(top.get());
  EXPECT_TRUE(computer.isTop());
  FXIcon* icon = browser->getClosedIcon(&computer);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(browser->getDisplayName(&computer).toUtf8(), "My Computer");
  EXPECT_EQ(shell->cachedIconCount(), 3u);
  // A drive reads with its kind's name and letter when it has no label.
  FXKFileBrowserItem drive(top.get(), FXWString(u"C:"));
  drive.getType();
  EXPECT_EQ(browser->getDisplayName(&drive).toUtf8(), "Local Disk (C:)");
}

}  // namespace
