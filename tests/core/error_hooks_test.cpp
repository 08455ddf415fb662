// error_hooks_test.cpp --- the error table, exception types and hook registry
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <thread>

#include "engine/base/error.h"
#include "engine/base/hooks.h"
#include "engine/base/thread_new_handler.h"
#include "generic/iface.h"

namespace volcore {
namespace {

// Checks the error and hook layer from the caller's side: looking up error entries, throwing them,
// turning failed allocations into one of them, and asking the user through hooks. Entries are
// shared table objects, so a caught error can be matched with its entry by comparing pointers.
// Hooks are global state that outlives a test, which is why a test that installs one sets it back
// to null; the checks of default answers depend on that.
TEST(ErrorTable, CodesAndTexts) {
  EXPECT_STREQ(ErrorText(nullptr), "No error");
  EXPECT_EQ(ErrorCode(nullptr), 0);
  EXPECT_EQ(ErrorByCode(21), nullptr);
  EXPECT_EQ(ErrorByCode(0), nullptr);
  EXPECT_EQ(ErrorByCode(35), nullptr);
  // Codes 1 to 34 have entries except for the gap at 21; 0 and 35, just outside the range, give
  // null.
  for (int code = 1; code <= 34; ++code) {
    if (code == 21) continue;
    const ErrorEntry* e = ErrorByCode(static_cast<uint8_t>(code));
    ASSERT_NE(e, nullptr) << code;
    EXPECT_EQ(e->code, code);
  }
  EXPECT_STREQ(ErrorByCode(3)->text, "Read error");
  EXPECT_STREQ(ErrorByCode(34)->text, "Operation canceled by user");
  EXPECT_STREQ(ErrorByCode(30)->text, "Journal contains unfinished transactions");
}

TEST(ErrorTable, InternalErrorsReadInFullButReportCodeOne) {
  Error e(ErrNoSourceDrive);
  EXPECT_EQ(e.code(), 1);
  EXPECT_STREQ(e.text(), "Internal error: source drive not specified in generic\\iface");
}

TEST(ErrorTable, ExceptionTypesCarryTheirEntries) {
  EXPECT_TRUE(InvalidFileSystem().is(ErrInvalidFormat));
  EXPECT_TRUE(ResizeRequired().is(ErrResizeImpossible));
  ErrorInSuperblock s(ErrFatCorrupted);
  EXPECT_EQ(s.kind, 0);
  try {
    throw InvalidFileSystem();
  } catch (const Error& e) {
    EXPECT_EQ(e.entry(), &ErrInvalidFormat);  // recognised by address
  }
}

// The handler is the calling thread's: a second thread keeps its own.
TEST(NewHandler, InstallsAndRestoresTheCallingThreadsHandler) {
  void (*before)() = GetThreadNewHandler();
  {
    NewHandler scope;
    EXPECT_EQ(GetThreadNewHandler(), &ThrowNotEnoughMemory);
    EXPECT_NE(std::get_new_handler(), nullptr);  // the process-wide one runs the thread's
    // A new thread starts with no handler of its own, and joining before the next check shows that
    // setting and dropping one there leaves this thread's in place.
    std::thread([] {
      EXPECT_EQ(GetThreadNewHandler(), nullptr);
      NewHandler own;
      EXPECT_EQ(GetThreadNewHandler(), &ThrowNotEnoughMemory);
    }).join();
    EXPECT_EQ(GetThreadNewHandler(), &ThrowNotEnoughMemory);
  }
  EXPECT_EQ(GetThreadNewHandler(), before);
  try {
    ThrowNotEnoughMemory();
  } catch (const Error& e) {
    EXPECT_EQ(e.entry(), &ErrNotEnoughMemory);
  }
}

TEST(Hooks, SettersAnswerWhatTheyStore) {
  // Without captures the lambda converts to a plain function pointer, so the stored hook can be
  // compared with it.
  auto progress = [](uint32_t, bool, uint32_t, uint32_t) {};
  EXPECT_EQ(engineSetProgressHook(progress), progress);
  EXPECT_EQ(engineGetProgressHook(), progress);
  engineSetProgressHook(nullptr);
  auto io = [](uint32_t, uint8_t, uint32_t) -> uint8_t { return kDiskIoRetry; };
  EXPECT_EQ(diskIoSetErrorHook(io), io);
  EXPECT_EQ(diskIoAskUser(1, 2, 3), kDiskIoRetry);
  diskIoSetErrorHook(nullptr);
}

TEST(Hooks, DefaultsWithoutHooks) {
  EXPECT_EQ(diskIoAskUser(1, 2, 3), kDiskIoAbort);
  EXPECT_EQ(diskIoQuestion(219, true, nullptr, 0), 1);
  uint32_t tag = 7;
  EXPECT_TRUE(engineConfirm(1, 6, &tag));
  // Starts at 99 so that the 0 found afterwards must have been written by engineFetch.
  uintptr_t result = 99, arg = 0;
  uint32_t oldTag = 0;
  engineFetch(1, &oldTag, &tag, &arg, &result);
  EXPECT_EQ(result, 0u);
  engineNotify(217);  // nothing happens
  EXPECT_NE(engineProgressRecord(), diskIoProgressRecord());
}

}  // namespace
}  // namespace volcore
