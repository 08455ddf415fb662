// setup_channel_test.cpp --- asking another program over its channel, registered messages,
// the recorded format dialog, and drives changed from outside the process
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/drive_map.h"
#include "platform/win32/instance_channel.h"
#include "platform/win32/restart.h"
#include "platform/win32/shell_format.h"
#include "platform/win32/window_messages.h"
#include "tests/support/temp_dir.h"

namespace {

// A listener at `path` that answers every connection with `reply` after
// reading what is sent, `delayMs` later; in a child process running as `uid`.
// Returns once the child listens: the socket's file appears at bind(), and a
// connection before listen() would be refused.
pid_t Listener(const std::string& path, const std::string& reply, int delayMs = 0, uid_t uid = ::getuid()) {
  // The child uses this pipe to say that it is listening.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid != 0) {
    ::close(ready[1]);
    // Waits at most ten seconds. The parent has closed its own write end, so a child that exits
    // early closes the last one: the poll then wakes at once and the read returns 0 instead of
    // waiting for a byte.
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    if (::poll(&wait, 1, 10000) == 1) (void)::read(ready[0], &byte, 1);
    ::close(ready[0]);
    return pid;
  }
  ::close(ready[0]);
  // The group is changed first, because a process that has given up root may no longer change it.
  if (uid != ::getuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(1);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure was zeroed and one byte is held back, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Leaving with _exit skips the exit handlers and buffers inherited from the test program.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(1);
  (void)::write(ready[1], "L", 1);
  ::close(ready[1]);
  for (;;) {
    int c = ::accept(fd, nullptr, nullptr);
    char buffer[64];
    // Reads until the other side ends its sending, so a reply can only go out to a caller that
    // shuts down its half of the connection after the question.
    while (::recv(c, buffer, sizeof buffer, 0) > 0) {
    }
    // The delay comes after the question has been read, so a late case is a slow answer and not a
    // refused connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    (void)::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c);
  }
}

// The listener loops forever and has to be killed; the wait then collects it so that no zombie
// stays behind.
void Stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

struct Answer {
  const char* name;
  std::string reply;
  int delayMs;
  // Whether query() is expected to return true for this reply.
  bool answered;
};

TEST(SetupChannel, OnlyFourBytesInTimeAreAnAnswer) {
  // The lengths are given explicitly because the fifth byte of one reply is zero, and a plain
  // string literal would end before it.
  const Answer cases[] = {
      {"four bytes", std::string("\x78\x56\x34\x12", 4), 0, true},
      {"three bytes", std::string("\x78\x56\x34", 3), 0, false},
      {"five bytes", std::string("\x78\x56\x34\x12\x00", 5), 0, false},
      {"nothing", "", 0, false},
      {"too late", std::string("\x78\x56\x34\x12", 4), 1500, false},
  };
  for (const Answer& c : cases) {
    // A new folder for each case, since bind() fails when the socket's file is left over from the
    // one before.
    stvtest::TempDir dir;
    std::string path = dir.file("PEER");
    pid_t peer = Listener(path, c.reply, c.delayMs);
    uint32_t answer = 0;
    // The limit is 500 ms, so the reply delayed by 1500 ms comes too late although its four bytes
    // are the right ones.
    EXPECT_EQ(instance_channel::query(path, "A", 500, &answer), c.answered) << c.name;
    if (c.answered) {
      // The lowest byte comes first: 78 56 34 12 is read as 0x12345678.
      EXPECT_EQ(answer, 0x12345678u) << c.name;
    }
    Stop(peer);
  }
}

TEST(SetupChannel, NobodyListeningOrNoSocketIsNoAnswer) {
  stvtest::TempDir dir;
  uint32_t answer = 0;
  EXPECT_FALSE(instance_channel::query(dir.file("none"), "A", 500, &answer));
  // An ordinary file at the path exists but cannot be connected to, which must count as no answer,
  // just like a missing one.
  std::ofstream(dir.file("file")) << "x";
  EXPECT_FALSE(instance_channel::query(dir.file("file"), "A", 500, &answer));
}

TEST(SetupChannel, AListenerOfAnotherUserIsNotAsked) {
  // Without root the child could not switch to another user, and the case would test nothing.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  stvtest::TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  std::string path = dir.file("PEER");
  // The reply has the four bytes of a valid answer, so the refusal can only come from who is
  // listening. The folder was opened to all users above so that this child may create its socket
  // there.
  pid_t peer = Listener(path, std::string("\x01\x00\x00\x00", 4), 0, 65534);
  uint32_t answer = 0;
  EXPECT_FALSE(instance_channel::query(path, "A", 500, &answer));
  Stop(peer);
}

TEST(RegisteredMessages, OneNumberPerNameInEveryProcess) {
  UINT n = RegisterWindowMessageA("KORVANE_BUILDER_NOTIFY_MESSAGE");
  // 0xC000 to 0xFFFF is the range Windows reserves for registered messages. Names are compared
  // without regard to case, and an empty or null name gets 0, which stands for failure.
  EXPECT_GE(n, 0xC000u);
  EXPECT_LE(n, 0xFFFFu);
  EXPECT_EQ(RegisterWindowMessageA("korvane_builder_notify_message"), n);
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST(ShellFormat, TheDialogIsRecordedNotShown) {
  // Cleared before, so that exactly one entry is expected, and again at the end, so that the next
  // test does not find it.
  win32::ClearRecordedRestartCalls();
  EXPECT_EQ(SHFormatDrive(reinterpret_cast<HWND>(uintptr_t(4242)), 0, SHFMT_ID_DEFAULT, SHFMT_OPT_FULL),
            SHFMT_ERROR);
  std::vector<std::string> calls = win32::RecordedRestartCalls();
  ASSERT_EQ(calls.size(), 1u);
  // The window, the drive, the format id and the options in decimal: SHFMT_ID_DEFAULT is 0xFFFF,
  // hence 65535, and a full format is 1.
  EXPECT_EQ(calls[0], "SHFormatDrive 4242 0 65535 1");
  win32::ClearRecordedRestartCalls();
}

TEST(DrivesFile, ReadAgainAtEveryLookUpAndResetsTheQuota) {
  stvtest::TempDir dir;
  std::string file = dir.file("drives");
  std::ofstream(file) << "A=" << dir.path() << ",removable,quota=100\n";
  ::setenv("STAVEMARK_DRIVES_FILE", file.c_str(), 1);
  std::vector<win32::Drive> drives = win32::LetteredDrives();
  ASSERT_FALSE(drives.empty());
  EXPECT_EQ(drives[0].letter, 'A');
  EXPECT_EQ(drives[0].quota, 100u);
  // QuotaUsed gives a reference, so the test can pretend that 60 of the 100 are taken.
  win32::QuotaUsed('A') = 60;
  EXPECT_EQ(win32::QuotaUsed('A'), 60u);
  std::ofstream(file) << "A=" << dir.path() << ",removable,readonly,quota=100\n";
  // This look-up reads the rewritten file and so has to come before the quota check: noticing the
  // changed line is what sets the used amount back to 0.
  EXPECT_TRUE(win32::LetteredDrives()[0].readOnly);
  EXPECT_EQ(win32::QuotaUsed('A'), 0u);  // another diskette
  ::unsetenv("STAVEMARK_DRIVES_FILE");
}

}  // namespace
