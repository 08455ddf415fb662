// Names and icons of running programs: windows first, then the process lists.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/running_programs.h"
#include "platform/win32/codepage.h"
#include "platform/win32/processes.h"
#include "platform/win32/profile.h"
#include "tests/support/temp_dir.h"

namespace {

// Registers made-up top-level windows, passes an array of process records to describe_processes
// and checks the name and icon that each record gets. A process without a qualifying window is
// looked up in the process lists. The window list is shared by the tests, so the fixture empties
// it before and after each one.
std::u16string str(const FXWString& s) { return s.text(); }

class RunningPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("STAVEMARK_HOME", home.path().c_str(), 1);
    win32::RemoveAllWindows();
  }
  void TearDown() override {
    win32::RemoveAllWindows();
    // Each record owns its icon. Two records that get the default icon must therefore hold
    // separate objects, or this loop would delete one twice.
    for (FXKProcessInfo& r : records) delete r.icon;
  }
  FXKProcessInfo& add(uint32_t pid) {
    records.emplace_back();
    records.back().processId = pid;
    // The reference lasts until the vector grows beyond its capacity, which is why the tests
    // reserve room before they add records.
    return records.back();
  }
  stvtest::TempDir home;
  FX::FXApp app{"test", "test"};
  std::vector<FXKProcessInfo> records;
};

TEST_F(RunningPrograms, FirstQualifyingMainWindowNamesTheProcess) {
  HWND owner = win32::AddTopLevelWindow({.processId = 4242, .title = u"owner"});
  win32::AddTopLevelWindow({.processId = 4242, .title = u"hidden", .style = 0});
  // A window must be visible, not a popup and without an owner. The lines around this one break
  // one condition each: style 0 is not visible, and "tool" has a parent.
  win32::AddTopLevelWindow({.processId = 4242, .title = u"popup", .style = WS_VISIBLE | WS_POPUP});
  win32::AddTopLevelWindow({.processId = 4242, .title = u"tool", .parent = owner});
  win32::AddTopLevelWindow({.processId = 4242, .title = u"Editor \u00e9 - notes.txt"});
  win32::AddTopLevelWindow({.processId = 4242, .title = u"second main window"});
  win32::AddTopLevelWindow({.processId = 4343, .title = u"", .hasIcon = false});
  records.reserve(2);
  add(4242);
  add(4343).openFiles = &app;
  ASSERT_TRUE(describe_processes(&app, records.data(), 2));
  // "owner" is itself a qualifying window: it comes first.
  EXPECT_EQ(str(records[0].name), u"owner");
  ASSERT_NE(records[0].icon, nullptr);
  EXPECT_EQ(records[0].icon->getWidth(), 16);
  // An untitled window still qualifies, so the name stays empty and is not replaced by one from
  // the process lists.
  EXPECT_EQ(str(records[1].name), u"");           // a main window without a title
  EXPECT_NE(records[1].icon, nullptr);            // the default icon
  EXPECT_EQ(records[1].openFiles, &app);          // carried through
}

TEST_F(RunningPrograms, HiddenAndOwnedWindowsDoNotCount) {
  HWND main = win32::AddTopLevelWindow({.processId = 77, .title = u"main", .style = 0});
  win32::AddTopLevelWindow({.processId = 77, .title = u"tool", .parent = main});
  win32::AddTopLevelWindow({.processId = 77, .title = u"child", .style = WS_VISIBLE | WS_CHILD});
  records.reserve(1);
  add(77);
  describe_processes(&app, records.data(), 1);
  // The machine may or may not run a process 77, so the name itself cannot be predicted; it just
  // must not come from one of these windows.
  EXPECT_NE(str(records[0].name), u"main");
  EXPECT_NE(str(records[0].name), u"tool");
  EXPECT_NE(str(records[0].name), u"child");
}

TEST_F(RunningPrograms, ThisProgramIsFoundThroughTheProcessLists) {
  records.reserve(2);
  add(GetCurrentProcessId());
  add(999999999u);  // no such process anywhere
  describe_processes(&app, records.data(), 2);
  EXPECT_NE(str(records[0].name).find(u"host_services_test"), std::u16string::npos) << win32::WideToUtf8(str(records[0].name));
  EXPECT_NE(records[0].icon, nullptr);
  // PSAPI (NT 4) calls every process it could not read "System" (message
  // 1284, empty without a catalogue); elsewhere an unknown id stays a number.
  OSVERSIONINFOA v{sizeof v};
  GetVersionExA(&v);
  bool psapi = v.dwPlatformId == VER_PLATFORM_WIN32_NT && v.dwMajorVersion == 4;
  EXPECT_EQ(str(records[1].name), psapi ? u"" : u"999999999");
  EXPECT_NE(records[1].icon, nullptr);
}

TEST_F(RunningPrograms, NoRecordsIsFine) { EXPECT_TRUE(describe_processes(&app, nullptr, 0)); }

TEST_F(RunningPrograms, DefaultIconIsLoadedOnce) {
  records.reserve(2);
  add(999999998u);
  describe_processes(&app, records.data(), 1);
  // The count is taken after the first unknown process has needed the default icon, so the second
  // one must reuse what is already loaded.
  int loads = win32::IconLoadCount();
  add(999999997u);
  describe_processes(&app, records.data() + 1, 1);
  EXPECT_EQ(win32::IconLoadCount(), loads);
  EXPECT_LE(loads, 1);
}

}  // namespace
