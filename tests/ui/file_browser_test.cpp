// The file browser model without a display, over a temporary folder served as drive T:.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/win32_dir.h"
#include "library/message_catalog.h"
#include "tests/host/host_drive.h"
#include "tests/ui/ui_catalogue.h"
#include "ui/app/korvane_app.h"
#include "ui/dialogs/message_box_buttons.h"
#include "ui/files/file_browser.h"
#include "ui/files/file_browser_texts.h"

namespace {

using namespace FX;

// Checks the file browser model through real listings of a temporary folder, with no window
// opened. Each test fills the folder, starts a browser on it, and compares the entries, filters,
// history or save answers that come back. Message boxes are diverted into a list and answered from
// a field, so the save check runs to its end unattended. Change messages go to a counting target
// that outlives the browsers pointing at it. The application object is shared by all the tests and
// is created once, while the folder and the target are new for each test.
FXKorvaneApp* theApp = nullptr;

// A browser whose message boxes are answered by the test and recorded.
class RecordingBrowser : public FXKFileBrowser {
 public:
  using FXKFileBrowser::FXKFileBrowser;
  struct Asked {
    uint8_t kind;
    std::string text;
  };
  // Grows with each question and is not cleared here, so a size of 1 proves that a single box came
  // up.
  std::vector<Asked> asked;
  // Set it before the call that may ask; left alone, every question is answered with yes.
  FXuint answer = mb::kYes;

 protected:
  // Stands in for the real box: the caller gets `answer` at once, whatever the kind. The window
  // argument is ignored, which is why the tests can pass a null owner.
  FXuint askUser(FXWindow*, uint8_t kind, const FXWString& text) override {
    asked.push_back({kind, text.toUtf8()});
    return answer;
  }
};

// Counts what the browser tells its target.
class Target : public FXObject {
 public:
  // Counts by message type alone, whatever the sender or the message number. Returning 1 tells FOX
  // that the message was handled.
  long handle(FXObject*, FXSelector sel, void*) override {
    if (FXSELTYPE(sel) == SEL_CHANGED) ++changes;
    return 1;
  }
  int changes = 0;
};

// GoogleTest builds a new fixture for each test, so files and counts do not carry over from one to
// the next.
class FileBrowserTest : public ::testing::Test {
 protected:
  // FOX allows one application object per process, so the pointer is tested first and the object
  // is kept when the suite ends.
  static void SetUpTestSuite() {
    stvtest::install_ui_catalogue();
    if (theApp == nullptr) theApp = new FXKorvaneApp(u"Stavemark", u"Korvane", nullptr);
  }

  void put(const std::string& name, const std::string& bytes = "x") const { drive.put(name, bytes); }
  // Missing parents are made too: "a/b" gives both "a" and "a/b".
  void folder(const std::string& name) const { std::filesystem::create_directories(drive.file(name)); }

  std::unique_ptr<RecordingBrowser> browserAt(const char16_t* path) {
    std::unique_ptr<rio_dir> dir(get_current_dir()->open_dir(path));
    // An ASSERT cannot be used in a function that returns a value, so a folder that fails to open
    // is reported and the function carries on.
    EXPECT_TRUE(dir) << "cannot open the folder";
    return std::make_unique<RecordingBrowser>(dir.get(), theApp, &target, 7);
  }

  // The names the browser lists in its current folder, in listing order.
  static std::set<std::string> listed(FXKFileBrowser& browser) {
    // The set sorts the names itself, so a comparison shows which entries are listed but says
    // nothing about their order.
    std::set<std::string> names;
    // Passing true starts the listing again and false continues it; null ends it. The caller owns
    // each entry, and reset frees the previous one after the next has been fetched.
    for (std::unique_ptr<FXKFileBrowserItem> e(browser.nextVisibleEntry(true)); e; e.reset(browser.nextVisibleEntry(false)))
      names.insert(e->name.toUtf8());
    return names;
  }

  hosttest::TempDrive drive;
  Target target;
};

TEST_F(FileBrowserTest, ArchiveFilterLinesPassArchivesOfAnyCaseAndAllFolders) {
  put("ARCHIVE.VKZ");
  put("archive.vkz");
  put("archive.txt");
  // A folder with the extension of a file that the filter drops: it has to stay listed while
  // archive.txt goes.
  folder("sub.txt");
  auto browser = browserAt(u"T:\\");
  browser->setPatterns(FXWString(messageText(kMsgArchivePatterns)));
  ASSERT_EQ(browser->getPatterns().size(), 2u);
  EXPECT_EQ(browser->getPatterns()[0].label.toUtf8(), "Image Archives (*.vkz)");
  EXPECT_EQ(browser->getPatterns()[0].defaultExtension.toUtf8(), "vkz");
  EXPECT_TRUE(browser->getPatterns()[1].defaultExtension.isEmpty());
  EXPECT_EQ(listed(*browser), (std::set<std::string>{"ARCHIVE.VKZ", "archive.vkz", "sub.txt"}));
  EXPECT_TRUE(browser->setCurrentPattern(1));
  EXPECT_FALSE(browser->setCurrentPattern(1));  // already selected
  EXPECT_FALSE(browser->setCurrentPattern(2));  // no such line
  EXPECT_EQ(listed(*browser), (std::set<std::string>{"ARCHIVE.VKZ", "archive.vkz", "archive.txt", "sub.txt"}));
  // Lines already present are not added twice.
  browser->setPatterns(FXWString(messageText(kMsgArchivePatterns)));
  EXPECT_EQ(browser->getPatterns().size(), 2u);
}

TEST_F(FileBrowserTest, FilterLinesWithoutParenthesesOrWithoutTheirEnd) {
  // Patterns come out in upper case, while the extension keeps its spelling. Without a closing
  // parenthesis the list runs to the end of the line. In "noext;;*.Tar.Gz" the empty piece is
  // dropped, and as "noext" has no dot the extension comes from the next pattern, after its last
  // dot: "Gz". Blanks inside the parentheses are kept.
  struct Case {
    const char16_t* line;
    std::vector<std::string> patterns;
    std::string extension;
  } cases[] = {
      {u"Everything", {}, ""},
      {u"Old (*.a;*.b", {"*.A", "*.B"}, "a"},
      {u"Mixed (noext;;*.Tar.Gz) tail", {"NOEXT", "*.TAR.GZ"}, "Gz"},
      {u"Spaces ( *.x )", {" *.X "}, "x "},
  };
  for (const Case& c : cases) {
    FXKFilePattern p{FXWString(c.line)};
    std::vector<std::string> got;
    for (const FXWString& s : p.patterns) got.push_back(s.toUtf8());
    EXPECT_EQ(got, c.patterns) << FXWString(c.line).toUtf8();
    EXPECT_EQ(p.defaultExtension.toUtf8(), c.extension) << FXWString(c.line).toUtf8();
  }
  put("a.vkz");
  folder("f");
  auto browser = browserAt(u"T:\\");
  // The first line becomes current and holds no pattern, so no file passes, not even a.vkz;
  // folders are not filtered.
  browser->setPatterns(FXWString(u"Nothing at all\nAll (*)"));
  EXPECT_EQ(listed(*browser), (std::set<std::string>{"f"}));
}

TEST_F(FileBrowserTest, ExtensionsOfListedAndTypedNames) {
  // A listed name without a dot answers "." and a typed one answers "", which tells a finished
  // name from one that may still be given an extension. A leading dot, as in ".profile", does not
  // start an extension.
  struct Case {
    const char16_t* name;
    bool typed;
    const char* extension;
  } cases[] = {
      {u"report.txt", false, ".txt"}, {u"a.b.txt", false, ".txt"}, {u"README", false, "."},
      {u"README", true, ""},          {u".profile", false, ""},    {u"name.", false, "."},
      {u"report.txt", true, ".txt"},
  };
  std::unique_ptr<rio_dir> root(drive.root());
  for (const Case& c : cases) {
    FXKFileBrowserItem e(root.get(), FXWString(c.name));
    if (c.typed) e.flags |= ENTRY_TYPED;
    EXPECT_EQ(e.getExtension().toUtf8(), c.extension) << FXWString(c.name).toUtf8() << (c.typed ? " typed" : "");
  }
}

TEST_F(FileBrowserTest, SamenessByFolderOrByNameWhateverItsCase) {
  folder("a/b");
  folder("c");
  std::unique_ptr<rio_dir> root(drive.root());
  std::unique_ptr<rio_dir> a(root->open_dir(u"a"));
  // Another case and a trailing separator, yet the same folder on the drive.
  std::unique_ptr<rio_dir> aAgain(root->open_dir(u"A\\"));
  std::unique_ptr<rio_dir> c(root->open_dir(u"c"));
  // An entry made from a directory alone stands for that folder; one made with a name stands for
  // something inside it.
  FXKFileBrowserItem folderA(a.get()), folderAUpper(aAgain.get()), folderC(c.get());
  FXKFileBrowserItem nameInA(a.get(), FXWString(u"x.vkz")), upperInA(a.get(), FXWString(u"X.VKZ"));
  FXKFileBrowserItem nameInC(c.get(), FXWString(u"x.vkz")), otherInA(a.get(), FXWString(u"y.vkz"));
  // With neither folder nor name, two entries count as the same, but not as the same as a named
  // one.
  FXKFileBrowserItem noParent, noParentToo;
  struct Case {
    FXKFileBrowserItem* x;
    FXKFileBrowserItem* y;
    bool same;
  } cases[] = {
      {&folderA, &folderAUpper, true}, {&folderA, &folderC, false},   {&nameInA, &upperInA, true},
      {&nameInA, &nameInC, false},     {&nameInA, &otherInA, false},  {&noParent, &noParentToo, true},
      {&noParent, &nameInA, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(cases[i].x->sameAs(*cases[i].y), cases[i].same) << "case " << i;
  // A copy is the same entry, with directories of its own.
  std::unique_ptr<FXKFileBrowserItem> copy(folderA.clone());
  EXPECT_TRUE(copy->sameAs(folderA));
  // Both entries free what they hold, so a shared pointer would be freed twice.
  EXPECT_NE(copy->ownDir.get(), folderA.ownDir.get());
}

TEST_F(FileBrowserTest, HiddenFilesOnlyWhenAllowed) {
  put(".hidden");
  put("shown");
  auto browser = browserAt(u"T:\\");
  EXPECT_EQ(listed(*browser), (std::set<std::string>{"shown"}));
  // The new option takes effect on the next listing, without opening the folder again.
  browser->setOptions(BROWSER_SHOW_HIDDEN);
  EXPECT_EQ(listed(*browser), (std::set<std::string>{".hidden", "shown"}));
}

TEST_F(FileBrowserTest, DriveMasksChooseDriveKinds) {
  // These folders back the drives and must exist until the last listing is done.
  stvtest::TempDir c, d, e, f, g;
  std::string spec = "C=" + c.path() + ",fixed;D=" + d.path() + ",cdrom;E=" + e.path() + ",removable;F=" + f.path() +
                     ",remote;G=" + g.path() + ",ramdisk";
  // The final 1 replaces any value already set. T: is not in this list and is expected under no
  // mask; Z: is expected although the list does not name it.
  setenv("STAVEMARK_DRIVES", spec.c_str(), 1);
  auto browser = std::make_unique<RecordingBrowser>(nullptr, theApp, &target, 7);
  std::unique_ptr<rio_dir> top(browser->openTopDirectory());
  ASSERT_TRUE(top);
  EXPECT_EQ(std::u16string(top->path()), u"");
  browser->changeDirectory(top.get(), false);
  struct Case {
    // Masks 3 and 12 share no bit, yet G:, the RAM disk, is listed under both. D:, the CD drive,
    // is listed under neither and shows only with 0xFF.
    uint32_t mask;
    std::set<std::string> drives;
  } cases[] = {
      {0xFF, {"C:", "D:", "E:", "F:", "G:", "Z:"}},
      {3, {"C:", "F:", "G:", "Z:"}},
      {12, {"E:", "G:"}},
  };
  for (const Case& k : cases) {
    browser->setDriveMask(k.mask);
    EXPECT_EQ(listed(*browser), k.drives) << "mask " << k.mask;
  }
}

TEST_F(FileBrowserTest, HistoryKeepsTwentyPathsInOrder) {
  auto browser = browserAt(u"T:\\");
  browser->setHistorySection(FXWString(u"FileHistoryTest"));
  // The newest path goes to the front, so after this loop file24 leads.
  for (int i = 0; i < 25; ++i) browser->addHistory(FXWString::fromUtf8("T:\\file" + std::to_string(i) + ".vkz"));
  browser->addHistory(FXWString(u"T:\\file3.vkz"));  // moves to the front
  browser->saveHistory();
  FXRegistry& reg = theApp->settings();
  EXPECT_STREQ(reg.readStringEntry("FileHistoryTest", "0", ""), "T:\\file3.vkz");
  EXPECT_STREQ(reg.readStringEntry("FileHistoryTest", "1", ""), "T:\\file24.vkz");
  // Numbering starts at 0, so twenty paths fill "0" to "19": file3, then file24 down to file6.
  EXPECT_TRUE(reg.existingEntry("FileHistoryTest", "19"));
  EXPECT_FALSE(reg.existingEntry("FileHistoryTest", "20"));

  // A second browser with the same section name can get these paths only through the application's
  // settings.
  auto again = browserAt(u"T:\\");
  again->setHistorySection(FXWString(u"FileHistoryTest"));
  again->loadHistory();
  ASSERT_EQ(again->getHistory().size(), 20u);
  auto it = browser->getHistory().begin();
  for (const FXWString& path : again->getHistory()) EXPECT_EQ(path.toUtf8(), (*it++).toUtf8());
  // Without a section nothing is written or read.
  auto none = browserAt(u"T:\\");
  none->addHistory(FXWString(u"T:\\x"));
  none->saveHistory();
  none->loadHistory();
  // The one path added by hand is still there: loading without a section neither clears the list
  // nor picks up the twenty saved above.
  EXPECT_EQ(none->getHistory().size(), 1u);
}

TEST_F(FileBrowserTest, FoldersSortFirstThenNamesWithoutRegardToCase) {
  // By name alone "zeta" would come last, so its first place can come only from being a folder.
  folder("zeta");
  put("Alpha");
  put("beta");
  auto browser = browserAt(u"T:\\");
  std::vector<std::unique_ptr<FXKFileBrowserItem>> entries;
  for (FXKFileBrowserItem* e = browser->nextVisibleEntry(true); e != nullptr; e = browser->nextVisibleEntry(false))
    entries.emplace_back(e);
  std::sort(entries.begin(), entries.end(), [&](const auto& x, const auto& y) {
    // The comparison is three-way. Only a result below zero may count as less, because std::sort
    // needs equal entries to compare false both ways.
    return browser->compareEntries(x.get(), x->name, y.get(), y->name) < 0;
  });
  std::vector<std::string> order;
  for (auto& e : entries) order.push_back(e->name.toUtf8());
  EXPECT_EQ(order, (std::vector<std::string>{"zeta", "Alpha", "beta"}));
}

TEST_F(FileBrowserTest, SameCurrentEntryChangesNothingAndSendsNothing) {
  put("x.vkz");
  auto browser = browserAt(u"T:\\");
  browser->setCurrentFile(FXWString(u"x.vkz"), true);
  ASSERT_NE(browser->getCurrentItem(), nullptr);
  EXPECT_EQ(target.changes, 1);
  FXKFileBrowserItem* before = browser->getCurrentItem();
  // A full path in another case leads to the same entry. Comparing pointers shows that the object
  // itself was kept, not replaced by an equal one.
  browser->setCurrentFile(FXWString(u"T:\\X.VKZ"), true);
  EXPECT_EQ(browser->getCurrentItem(), before);
  EXPECT_EQ(target.changes, 1);
  // A path whose folder does not open keeps the current entry.
  EXPECT_EQ(browser->setCurrentFile(FXWString(u"T:\\missing\\y.vkz"), true), before);
  // The path keeps the spelling of the first call, not the "X.VKZ" of the second.
  EXPECT_EQ(browser->getCurrentPath().toUtf8(), "T:\\x.vkz");
}

TEST_F(FileBrowserTest, TypeNamesFromTheCatalogue) {
  put("report.txt");
  put("README");
  folder("docs");
  auto browser = browserAt(u"T:\\");
  std::unique_ptr<rio_dir> root(drive.root());
  FXKFileBrowserItem report(root.get(), FXWString(u"report.txt")), readme(root.get(), FXWString(u"README")),
      docs(root.get(), FXWString(u"docs"));
  // The results are dropped; the calls are made for what they leave in the entries before their
  // type names are asked for.
  report.getType();
  readme.getType();
  docs.getType();
  EXPECT_EQ(browser->getTypeName(&report).toUtf8(), "TXT File");
  EXPECT_EQ(browser->getTypeName(&readme).toUtf8(), "Unknown File");
  EXPECT_EQ(browser->getTypeName(&docs).toUtf8(), "File Folder");
  // Hides the fixture's `drive` from here on. Type and name are filled in by hand, so no CD drive
  // has to exist.
  FXKFileBrowserItem drive;
  drive.type = ENTRY_CDROM;
  drive.name = FXWString(u"D:");
  EXPECT_EQ(browser->getDisplayName(&drive).toUtf8(), "CD Drive (D:)");
}

// ---- the save check

TEST_F(FileBrowserTest, SaveCheckAsksBeforeAnExistingFileIsOverwritten) {
  put("old.vkz", "keep");
  auto browser = browserAt(u"T:\\");
  browser->setCurrentFile(FXWString(u"old.vkz"), false);
  browser->answer = mb::kNo;
  EXPECT_FALSE(browser->confirmSaveTarget(nullptr));
  ASSERT_EQ(browser->asked.size(), 1u);
  EXPECT_EQ(browser->asked[0].kind, MSG_CONFIRMATION);
  EXPECT_EQ(browser->asked[0].text, "File already exists.\nDo you want to overwrite it?");
  browser->answer = mb::kYes;
  EXPECT_TRUE(browser->confirmSaveTarget(nullptr));
  // Even after a yes the old content is there: the check only gives permission, and the writing is
  // left to the caller.
  EXPECT_EQ(drive.get("old.vkz"), "keep");
}

TEST_F(FileBrowserTest, SaveCheckOfANewNameLeavesNothingBehind) {
  auto browser = browserAt(u"T:\\");
  browser->setCurrentFile(FXWString(u"new.vkz"), false);
  EXPECT_TRUE(browser->confirmSaveTarget(nullptr));
  EXPECT_TRUE(browser->asked.empty());
  // Whatever the check does to try the name, no file may remain afterwards.
  EXPECT_FALSE(std::filesystem::exists(drive.file("new.vkz")));
}

TEST_F(FileBrowserTest, SaveCheckInAReadOnlyFolderShows402AndLeavesNoFile) {
  drive.set_options("readonly");
  auto browser = browserAt(u"T:\\");
  browser->setCurrentFile(FXWString(u"new.vkz"), false);
  EXPECT_FALSE(browser->confirmSaveTarget(nullptr));
  ASSERT_EQ(browser->asked.size(), 1u);
  // An error, not a question: the default answer of yes does not turn the result into true.
  EXPECT_EQ(browser->asked[0].kind, MSG_ERROR);
  EXPECT_EQ(browser->asked[0].text,
            "The file name, location or format \"T:\\new.vkz\" is not valid.\n"
            "Please type the file name or location in the correct format.");
  EXPECT_FALSE(std::filesystem::exists(drive.file("new.vkz")));
}

TEST_F(FileBrowserTest, SaveCheckKeepsAFileThatAppearedAfterItsEntryWasRead) {
  auto browser = browserAt(u"T:\\");
  browser->setCurrentFile(FXWString(u"late.vkz"), false);
  ASSERT_FALSE(browser->getCurrentItem()->exists());  // read now: not there
  // The entry has already answered that the file is absent. The check must look at the disk again,
  // or it would skip the question.
  put("late.vkz", "somebody's data");
  browser->answer = mb::kNo;
  EXPECT_FALSE(browser->confirmSaveTarget(nullptr));
  ASSERT_EQ(browser->asked.size(), 1u);
  EXPECT_EQ(browser->asked[0].kind, MSG_CONFIRMATION);
  // Trying the name must not empty a file that is already there.
  EXPECT_EQ(drive.get("late.vkz"), "somebody's data");
}

TEST_F(FileBrowserTest, SaveCheckAtTheDriveLevelShows408) {
  auto browser = std::make_unique<RecordingBrowser>(nullptr, theApp, &target, 7);
  std::unique_ptr<rio_dir> top(browser->openTopDirectory());
  FXKFileBrowserItem entry(top.get(), FXWString(u"image.vkz"));
  browser->setCurrentItem(&entry, false);
  EXPECT_FALSE(browser->confirmSaveTarget(nullptr));
  ASSERT_EQ(browser->asked.size(), 1u);
  EXPECT_EQ(browser->asked[0].kind, MSG_ERROR);
  EXPECT_EQ(browser->asked[0].text,
            "You cannot create files in the folder \"My Computer\". Please choose another location.");
}

TEST_F(FileBrowserTest, NamesTheHostCannotTakeAreNotValid) {
  auto browser = browserAt(u"T:\\");
  // Windows allows neither "|" nor "?" in a file name.
  FXKFileBrowserItem entry(drive.root().get(), FXWString(u"bad|name?.vkz"));
  browser->setCurrentItem(&entry, false);
  EXPECT_FALSE(browser->confirmSaveTarget(nullptr));
  ASSERT_EQ(browser->asked.size(), 1u);
  EXPECT_EQ(browser->asked[0].kind, MSG_ERROR);
  EXPECT_NE(browser->asked[0].text.find("is not valid"), std::string::npos);
}

TEST_F(FileBrowserTest, TheLastBrowserGivesTheSharedIconsBack) {
  // The count is shared by the whole process, so this also requires that earlier tests released
  // their browsers.
  ASSERT_EQ(FXKFileBrowser::instanceCount(), 0);
  {
    auto one = browserAt(u"T:\\");
    auto two = browserAt(u"T:\\");
    EXPECT_EQ(FXKFileBrowser::instanceCount(), 2);
    EXPECT_NE(one->getIcon(ICON_FOLDER), nullptr);
  }
  EXPECT_EQ(FXKFileBrowser::instanceCount(), 0);
  auto three = browserAt(u"T:\\");
  // The count fell to zero in between, so a later browser must be able to get the icons afresh.
  EXPECT_NE(three->getIcon(ICON_FOLDER), nullptr);
}

}  // namespace
