// kit_uninstall_test.cpp --- stvkit -uninstall as a user meets it: the question, the report, the restart
//
// The program runs on the test's Xvfb over a stand-in installation; the test
// answers its boxes with xdotool and reads the registry, the folders and the
// recorded calls afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "builder/app/builder_titles.h"
#include "library/fxwstring_fox.h"
#include "platform/win32/restart.h"
#include "tests/kit/kit_fixture.h"
#include "tests/support/windows_flavour.h"
#include "tests/uninstall/installation.h"
#include "ui/dialogs/message_box_buttons.h"

namespace {

using namespace kittest;
using namespace uninstalltest;

// The boxes of the uninstaller, titled with the product's name.
FXWString ProductTitle() { return FXWString(product_title()); }
Size Box(uint8_t kind, uint32_t id) { return BoxSize(kind, Text(id), 0, ProductTitle()); }
std::string TitleText() { return toFXString(ProductTitle()).text(); }

class KitUninstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("STAVEMARK_UNINSTALL_DRIVER");
    in = std::make_unique<Installation>(world.scratch("installed"), Installation::Options{});
  }
  void TearDown() override { ::unsetenv("STAVEMARK_UNINSTALL_DRIVER"); }

  // Answers the confirmation and the outcome box; false when a box is missing.
  bool ConfirmAndExpect(uint8_t kind, uint32_t outcome, const std::string& shot = "") {
    std::string name = shot;
    return Answer(TitleText(), Box(MSG_CONFIRMATION, 1385), "alt+y") &&
           Answer(TitleText(), Box(kind, outcome), "alt+k", shot.empty() ? nullptr : &name);
  }

  // The program has ended (with no further box) and answered 1.
  void EndsWithOne(Kit& kit) {
    EXPECT_TRUE(Eventually([&] { return !kit.Running(); })) << "a box is still open";
    if (kit.Running()) Shoot("uninstall_still_open");
    EXPECT_EQ(kit.Wait(), 1);
  }

  // NT's removal: files in use are moved at the restart, the restart asked
  // for with the shutdown privilege. The uninstall tests cover 9x's own.
  stvtest::WindowsFlavour flavour{"nt"};
  KitWorld world;
  std::unique_ptr<Installation> in;
};

TEST_F(KitUninstall, RemovedProductAndDeclinedRestartLeaveTheRemovalStateUntilTheNextStart) {
  Kit kit = world.Start({"-UNINSTALL"});
  ASSERT_TRUE(ConfirmAndExpect(MSG_INFORMATION, 1388, "uninstall_success"));
  ASSERT_TRUE(Answer(TitleText(), Box(MSG_CONFIRMATION, 913), "alt+n"));
  EndsWithOne(kit);

  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
  EXPECT_FALSE(Exists(in->program));
  EXPECT_FALSE(Exists(in->working));
  EXPECT_FALSE(Exists(in->desktop + "/Korvane Stavemark.lnk"));
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kStateKey, ""), "0");
  for (const std::string& call : world.RecordedCalls()) EXPECT_EQ(call.rfind("ExitWindowsEx", 0), std::string::npos);

  // Started again before the restart: the removal state lets it run, and
  // with the product gone it says so.
  Kit again = world.Start({"-uninstall"});
  ASSERT_TRUE(ConfirmAndExpect(MSG_ERROR, 1387));
  EndsWithOne(again);

  win32::PerformRestart();
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kStateKey));
}

TEST_F(KitUninstall, ProgramFileInUseWaitsAndTheRestartIsTakenAtOnce) {
  HeldFile held(in->program + "/stvmark.exe", false);
  Kit kit = world.Start({"-uninstall"});
  ASSERT_TRUE(ConfirmAndExpect(MSG_INFORMATION, 1388));
  ASSERT_TRUE(Answer(TitleText(), Box(MSG_CONFIRMATION, 913), "alt+y"));
  EndsWithOne(kit);

  std::vector<std::string> calls;
  for (const std::string& call : world.RecordedCalls())
    if (call.rfind("UninstallDriver", 0) != 0) calls.push_back(call);
  EXPECT_EQ(calls, (std::vector<std::string>{"MoveFileEx " + Win(in->program) + "\\stvmark.exe||5",
                                             "MoveFileEx " + Win(in->program) + "||4",
                                             "AdjustTokenPrivileges SeShutdownPrivilege 2", "ExitWindowsEx 6"}));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kStateKey)) << "no removal state when the restart is taken";
}

TEST_F(KitUninstall, PendingInstallationOnlyAsksForTheRestart) {
  SetString(HKEY_LOCAL_MACHINE, kStateKey, "", "1");
  const std::string hives = Hives(), tree = Tree(in->root);
  Kit kit = world.Start({"-uninstall"});
  ASSERT_TRUE(Answer(TitleText(), Box(MSG_WARNING, 1386), "alt+k"));
  EndsWithOne(kit);
  EXPECT_EQ(Hives(), hives);
  EXPECT_EQ(Tree(in->root), tree);
}

TEST_F(KitUninstall, NoToTheQuestionChangesNothing) {
  const std::string hives = Hives(), tree = Tree(in->root), desktop = Tree(in->desktop);
  Kit kit = world.Start({"-uninstall"});
  ASSERT_TRUE(Answer(TitleText(), Box(MSG_CONFIRMATION, 1385), "alt+n"));
  EndsWithOne(kit);
  EXPECT_EQ(Hives(), hives);
  EXPECT_EQ(Tree(in->root), tree);
  EXPECT_EQ(Tree(in->desktop), desktop);
}

TEST_F(KitUninstall, FailedDriverRemovalIsReportedWithoutTheRestartQuestion) {
  ::setenv("STAVEMARK_UNINSTALL_DRIVER", "5", 1);
  Kit kit = world.Start({"-uninstall"});
  ASSERT_TRUE(ConfirmAndExpect(MSG_ERROR, 1387, "uninstall_failed"));
  EndsWithOne(kit);
  EXPECT_EQ(UninstallDriverCalls().size(), 1u) << "the mounting driver is not asked";
  for (const std::string& file : in->setupLibraries()) EXPECT_TRUE(Exists(file)) << file;
  EXPECT_FALSE(Exists(in->program)) << "the folders go all the same";
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, kStateKey));
}

TEST_F(KitUninstall, SwitchWithASlashOpensTheBuilder) {
  Kit kit = world.Start({"/uninstall"});
  EXPECT_NE(WaitForWindow(BuilderTitle(), Size{600, 440}), 0u);
  kit.Kill();
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, kUninstallKey));
}

}  // namespace
