// attach_fixture.h --- a private attach state per test, and a clean-up that leaves no mount or helper behind
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/state/mounts.h"
#include "platform/stvattach/stvattach.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace attachtest {

using Mount = stvattach::MountEntry;

// The mounts at or below `folder`.
inline std::vector<Mount> MountsUnder(const std::string& folder) {
  std::vector<Mount> mounts;
  for (const Mount& m : stvattach::mount_table())
    if (m.point == folder || m.point.rfind(folder + "/", 0) == 0) mounts.push_back(m);
  return mounts;
}

// Whether the comma-separated `options` hold `option`.
inline bool HasOption(const std::string& options, const std::string& option) {
  return ("," + options + ",").find("," + option + ",") != std::string::npos;
}

// Every mount of the attach state: read-only, no device, set-id or program of
// an archive counts, and only this user gets in.
inline void ExpectForTheUserAlone(const std::vector<Mount>& mounts) {
  for (const Mount& m : mounts) {
    for (const char* option : {"ro", "nosuid", "nodev", "noexec"})
      EXPECT_TRUE(HasOption(m.options, option)) << m.point << ": " << option << " missing from " << m.options;
    EXPECT_FALSE(HasOption(m.super, "allow_other")) << m.point << ": " << m.super;
    EXPECT_TRUE(HasOption(m.super, "user_id=" + std::to_string(::getuid()))) << m.point << ": " << m.super;
  }
}

// A process of attaching: the helper, or a mount tool it started.
struct AttachProcess {
  pid_t pid = 0;
  std::string name;  // "stvattach-serve", "fusefat" or "ntfs-3g"
};

// The processes of attaching started under the runtime folder `runtime` (by
// their environment), or under any folder below it too when `below`.
inline std::vector<AttachProcess> AttachProcesses(const std::string& runtime, bool below = false) {
  std::vector<AttachProcess> found;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  const std::string wanted = "XDG_RUNTIME_DIR=" + runtime;
  while (const dirent* e = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string base = std::string("/proc/") + e->d_name;
    std::ifstream stat(base + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t open = line.find('('), close = line.rfind(')');
    // An ended process not yet reaped is none of them any more.
    if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size() ||
        line[close + 2] == 'Z')
      continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    if (name != "stvattach-serve" && name != "fusefat" && name != "ntfs-3g") continue;
    std::ifstream environ(base + "/environ", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(environ)), {});
    std::istringstream vars(all);
    for (std::string var; std::getline(vars, var, '\0');)
      if (var == wanted || (below && var.rfind(wanted + "/", 0) == 0)) found.push_back({pid, name});
  }
  ::closedir(proc);
  return found;
}

// Helper processes started under the attach state of `runtime`.
inline std::vector<pid_t> HelpersOf(const std::string& runtime) {
  std::vector<pid_t> pids;
  for (const AttachProcess& p : AttachProcesses(runtime))
    if (p.name == "stvattach-serve") pids.push_back(p.pid);
  return pids;
}

// The state of process `pid` ('R', 'S', 'T', 'Z', ...), 0 when there is none.
inline char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : 0;
}

// Ended as the library sees it: a leader that ended before its other
// threads still runs until the last of them has ended.
inline bool Ended(pid_t pid) {
  const char state = ProcessState(pid);
  if (state == 0) return true;
  if (state != 'Z' && state != 'X') return false;
  std::error_code ec;
  int threads = 0;
  for (std::filesystem::directory_iterator t("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && t != end;
       t.increment(ec))
    ++threads;
  return threads <= 1;
}

// Whether this user may mount through FUSE here; else why not.
inline std::string FuseUnusable() {
  if (::access("/dev/fuse", R_OK | W_OK) == 0) return "";
  return std::string("FUSE cannot mount here: /dev/fuse is missing or this user may not open it (") +
         std::strerror(errno) + ")";
}

// Every test gets its own runtime folder (the attach state below it) and a
// drive D: holding its archives. Whatever a test leaves, even when it fails
// half-way, is taken down afterwards: helpers and mount tools killed, mounts
// detached.
class AttachFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = dir_.file("run");
    archives_ = dir_.file("archives");
    ::mkdir(runtime_.c_str(), 0700);
    ::mkdir(archives_.c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("STAVEMARK_DRIVES", ("D=" + archives_ + ",fixed").c_str(), 1);
    ::unsetenv("STAVEMARK_DRIVES_FILE");
  }
  void TearDown() override { TakeDown(); }

  void TakeDown() {
    // Every runtime folder of the test, a stopped mount tool too.
    for (const AttachProcess& p : AttachProcesses(dir_.path(), true)) ::kill(p.pid, SIGKILL);
    std::vector<Mount> mounts = MountsUnder(dir_.path());
    // Drives before the files they are mounted from.
    std::sort(mounts.begin(), mounts.end(), [](const Mount& a, const Mount& b) { return a.point > b.point; });
    for (const Mount& m : mounts) stvtest::run({"fusermount3", "-u", "-z", m.point});
  }

  // Nothing of this test's attaching is left: no mount, no helper, no entry.
  void ExpectNothingLeft() {
    EXPECT_TRUE(MountsUnder(dir_.path()).empty()) << MountsUnder(dir_.path()).front().point;
    EXPECT_TRUE(HelpersOf(runtime_).empty());
    EXPECT_TRUE(stvattach::read_entries().empty());
    struct stat st {};
    EXPECT_NE(::stat(stvattach::file_folder(1).c_str(), &st), 0) << "the served file's folder is gone";
  }

  // Which processes of a drive a case ends as a crash would.
  enum class Crash { kHelper, kServer, kBoth };
  // Kills the helper, the mount tool or both of the drive attached on
  // `letter` (as its entry names them) and waits until they have ended.
  static void CrashDrive(char letter, Crash crash) {
    std::vector<pid_t> killed;
    for (const stvattach::AttachedDisk& d : stvattach::read_entries()) {
      if (d.letters != 1u << (letter - 'A')) continue;
      if (crash != Crash::kServer) killed.push_back(static_cast<pid_t>(d.helper));
      if (crash != Crash::kHelper) killed.push_back(static_cast<pid_t>(d.server));
    }
    ASSERT_FALSE(killed.empty()) << "no drive on " << letter;
    for (const pid_t pid : killed) {
      ASSERT_GT(pid, 0) << "the entry names no process";
      ASSERT_EQ(::kill(pid, SIGKILL), 0) << pid;
    }
    for (const pid_t pid : killed)
      ASSERT_TRUE(stvtest::wait_until([&] { return Ended(pid); }, std::chrono::seconds(30))) << pid << " lives on";
  }

  // An attach record for item 0 of the archive "D:\<name>.vkz".
  struct Record {
    MountDescriptor descriptor{};
    std::u16string before, after = u".vkz";
    std::vector<uint8_t> password;
  };
  static void Name(Record& r, const std::string& name) {
    const std::string path = "D:\\" + name;
    r.before.assign(path.begin(), path.end());
    r.descriptor.nameBefore = r.before.c_str();
    r.descriptor.nameAfter = r.after.c_str();
  }
  static Record MakeRecord(const std::string& name, char letter, std::optional<std::string> password = {}) {
    Record r;
    r.descriptor.size = password ? VB_MOUNT_RECORD_WITH_PASSWORD_SIZE : VB_MOUNT_RECORD_SIZE;
    r.descriptor.kind = VB_MOUNT_KIND_ARCHIVE_PARTITION;
    r.descriptor.driveMask = 1u << (letter - 'A');
    r.descriptor.fixed = 1;
    Name(r, name);
    if (password) {
      const auto n = static_cast<uint32_t>(password->size());
      r.password = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                    static_cast<uint8_t>(n >> 24)};
      r.password.insert(r.password.end(), password->begin(), password->end());
      r.descriptor.password = r.password.data();
    }
    return r;
  }
  static uint32_t Plug(Record& r, uint32_t* id) {
    r.descriptor.nameBefore = r.before.c_str();
    r.descriptor.nameAfter = r.after.c_str();
    if (!r.password.empty()) r.descriptor.password = r.password.data();
    return vbPlugIn(&r.descriptor, id);
  }

  stvtest::TempDir dir_;
  std::string runtime_, archives_;
};

}  // namespace attachtest
