// Programs the stand-in starts hold none of the caller's descriptors: the piped
// programs (the recorder runner's), the desktop's handler behind ShellExecute
// with the file browser it opens, and the mtools of an image drive. The caller
// leaves a pipe (fd 9) and a file (fd 7) inheritable, as a shell does for
// `out=$(...)` or a pipe to a log: the started program must not hold them, and
// the pipe's reader sees its end while the started program still runs.
// Files the stand-in reads itself are opened close-on-exec.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/input_file.h"
#include "platform/win32/process_pipes.h"
#include "platform/win32/win32.h"
#include "tests/support/disk_image.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

namespace {

using namespace std::chrono_literals;

constexpr int kCallerPipe = 9;  // the write end of the caller's pipe
constexpr int kCallerFile = 7;

class StartedPrograms;

struct Row {
  const char* name;
  // The stand-ins that must show up: the started program and what it starts.
  std::vector<std::string> programs;
  // Makes the stand-ins and drives; answers the system's call, which runs on
  // its own thread until it returns.
  std::function<void()> (*prepare)(StartedPrograms&);
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A process that has not ended (a zombie has).
bool Runs(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string line;
  if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) return false;
  const char state = line[line.rfind(')') + 2];
  return state != 'Z' && state != 'X';
}

class StartedPrograms : public ::testing::TestWithParam<Row> {
 public:
  // A script at `path` that writes its process id to <name>.pid in the test's
  // folder, does `before`, waits for the release and then does `after`.
  void StandIn(const std::string& path, const std::string& name, const std::string& before = "",
               const std::string& after = "exit 0") {
    const std::string pid = dir.file(name + ".pid");
    std::ofstream(path) << "#!/bin/sh\necho $$ > '" << pid << ".tmp' && mv '" << pid << ".tmp' '" << pid << "'\n"
                        << before << "\nwhile [ ! -e '" << dir.file("release") << "' ]; do sleep 0.05; done\n"
                        << after << "\n";
    ASSERT_EQ(::chmod(path.c_str(), 0700), 0);
  }
  // A stand-in found on PATH before the real program; it then runs the real one.
  void StandInTool(const std::string& tool) {
    StandIn(bin() + "/" + tool, tool, "", "exec '" + stvtest::find_tool(tool) + "' \"$@\"");
  }
  std::string bin() const { return dir.file("bin"); }

  stvtest::TempDir dir;

 protected:
  void SetUp() override {
    ASSERT_EQ(::mkdir(bin().c_str(), 0700), 0);
    path_ = std::getenv("PATH");
    ::setenv("PATH", (bin() + ":" + path_).c_str(), 1);
    // The caller's descriptors, at fixed numbers and inheritable.
    for (int fd : {kCallerPipe, kCallerFile}) ASSERT_EQ(::fcntl(fd, F_GETFD), -1) << "fd " << fd << " is taken";
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    reader_ = ends[0];
    ASSERT_EQ(::dup2(ends[1], kCallerPipe), kCallerPipe);
    writer_ = kCallerPipe;
    ::close(ends[1]);
    int file = ::open(dir.file("log").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::dup2(file, kCallerFile), kCallerFile);
    logFile_ = kCallerFile;
    ::close(file);
    ASSERT_EQ(::fstat(kCallerPipe, &pipeStat_), 0);
    ASSERT_EQ(::fstat(kCallerFile, &fileStat_), 0);
  }
  void TearDown() override {
    ::setenv("PATH", path_.c_str(), 1);
    ::unsetenv("STAVEMARK_DRIVES");
    for (int fd : {reader_, writer_, logFile_})
      if (fd >= 0) ::close(fd);
  }

  // The caller's end of the pipe goes; its number may be reused at once.
  void CloseCallersPipe() {
    ::close(writer_);
    writer_ = -1;
  }

  // The caller's descriptors that process `pid` holds, as "fd 9 (the pipe)".
  std::vector<std::string> CallersHeldBy(const std::string& pid) {
    std::vector<std::string> held;
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) return {"(no " + folder + ")"};
    while (struct dirent* d = ::readdir(fds)) {
      struct stat st {};
      if (d->d_name[0] == '.' || ::stat((folder + "/" + d->d_name).c_str(), &st) != 0) continue;
      if (SameFile(st, pipeStat_)) held.push_back(std::string("fd ") + d->d_name + " (the pipe)");
      if (SameFile(st, fileStat_)) held.push_back(std::string("fd ") + d->d_name + " (the file)");
    }
    ::closedir(fds);
    return held;
  }

  std::string ReadPid(const std::string& program) {
    std::ifstream in(dir.file(program + ".pid"));
    std::string pid;
    std::getline(in, pid);
    return pid;
  }

  int reader_ = -1;
  int writer_ = -1;
  int logFile_ = -1;

 private:
  std::string path_;
  struct stat pipeStat_ {}, fileStat_ {};
};

TEST_P(StartedPrograms, HoldNoneOfTheCallersDescriptors) {
  const Row& row = GetParam();
  std::function<void()> call = row.prepare(*this);
  ASSERT_TRUE(call);
  std::thread caller(call);
  std::vector<std::string> pids;
  for (const std::string& program : row.programs) {
    SCOPED_TRACE(program);
    const bool started = stvtest::wait_until([&] { return !ReadPid(program).empty(); }, 20s);
    EXPECT_TRUE(started) << "the stand-in never ran";
    if (!started) continue;
    pids.push_back(ReadPid(program));
    EXPECT_EQ(CallersHeldBy(pids.back()), std::vector<std::string>{});
  }

  // The caller closes its write end: the reader sees the end of the pipe.
  CloseCallersPipe();
  struct pollfd p = {reader_, POLLIN, 0};
  const int ready = ::poll(&p, 1, 5000);
  char byte = 0;
  EXPECT_TRUE(ready == 1 && ::read(reader_, &byte, 1) == 0) << "no end of file while the started program runs";
  for (const std::string& pid : pids) EXPECT_TRUE(Runs(pid)) << "process " << pid << " ended too soon";

  std::ofstream(dir.file("release")).put('\n');
  caller.join();
  for (const std::string& pid : pids)
    EXPECT_TRUE(stvtest::wait_until([&] { return !Runs(pid); }, 20s)) << "process " << pid << " did not end";
}

// A program started with pipes, as the recorder runner starts its recorder.
std::function<void()> Piped(StartedPrograms& t, bool inputPipe, bool errorsToNull) {
  const std::string program = t.dir.file("recorder");
  t.StandIn(program, "recorder");
  return [program, inputPipe, errorsToNull] {
    win32::PipedChild child;
    std::string failure;
    ASSERT_TRUE(win32::StartPipedProcess(win32::HostToWindows(program), {"recorder", "-v"}, inputPipe, errorsToNull,
                                         &child, &failure))
        << failure;
    uint32_t exitCode = 1;
    EXPECT_TRUE(win32::WaitProcess(child.pid, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    win32::ClosePipe(child.input);
    win32::ClosePipe(child.output);
  };
}

// An image drive C: whose files lie in a FAT partition, with a stand-in for
// `tool` in front of the real one.
void UseImageDrive(StartedPrograms& t, const std::string& tool) {
  stvtest::DiskImage disk = stvtest::make_disk(
      t.dir.file("disk.img"), 4 << 20,
      {{.start = 63, .fs = stvtest::FsSpec{.kind = stvtest::FsKind::Fat12, .files = {stvtest::File("FIRST.TXT", "1")}}}});
  ::setenv("STAVEMARK_DRIVES", ("C=" + t.dir.file("stage") + ",fixed,image=" + disk.path + "@63").c_str(), 1);
  t.StandInTool(tool);
}

const Row rows[] = {
    {"PipedWithInput", {"recorder"}, [](StartedPrograms& t) { return Piped(t, true, false); }},
    {"PipedOutputOnly", {"recorder"}, [](StartedPrograms& t) { return Piped(t, false, true); }},
    // ShellExecute on a drive's root hands its folder to the desktop's
    // handler, which opens the file browser.
    {"ShellOpenFolder",
     {"xdg-open", "browser"},
     [](StartedPrograms& t) -> std::function<void()> {
       const std::string folder = t.dir.file("drive"), browser = t.dir.file("browser");
       ::mkdir(folder.c_str(), 0700);
       ::setenv("STAVEMARK_DRIVES", ("E=" + folder).c_str(), 1);
       t.StandIn(browser, "browser");
       t.StandIn(t.bin() + "/xdg-open", "xdg-open", "'" + browser + "' \"$@\" &");
       return [] {
         EXPECT_GT(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "E:\\", nullptr, "E:\\", SW_SHOWNA)), 32);
       };
     }},
    // Opening a file of an image drive copies it out with mcopy.
    {"ImageDriveCopy",
     {"mcopy"},
     [](StartedPrograms& t) -> std::function<void()> {
       UseImageDrive(t, "mcopy");
       return [] {
         HANDLE h = CreateFileW(u"C:\\FIRST.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         ASSERT_NE(h, INVALID_HANDLE_VALUE);
         char text[4] = {};
         DWORD got = 0;
         EXPECT_TRUE(ReadFile(h, text, sizeof text, &got, nullptr));
         EXPECT_EQ(std::string(text, got), "1");
         CloseHandle(h);
       };
     }},
    {"ImageDriveMakeFolder",
     {"mmd"},
     [](StartedPrograms& t) -> std::function<void()> {
       UseImageDrive(t, "mmd");
       return [] { EXPECT_TRUE(CreateDirectoryW(u"C:\\NEW", nullptr)); };
     }},
};

INSTANTIATE_TEST_SUITE_P(Starts, StartedPrograms, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

// The stand-in's own reads (registry, settings, /proc) hold their file
// close-on-exec, as an ifstream does not.
TEST(InputFile, ReadsLikeAnIfstreamFromADescriptorClosedOnExec) {
  stvtest::TempDir dir;
  std::ofstream(dir.file("text")) << "one\ntwo";
  struct stat file {};
  ASSERT_EQ(::stat(dir.file("text").c_str(), &file), 0);
  win32::InputFile in(dir.file("text"));
  int flags = -1;
  for (int fd = 3; fd < 1024 && flags < 0; ++fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && SameFile(st, file)) flags = ::fcntl(fd, F_GETFD);
  }
  ASSERT_GE(flags, 0) << "no descriptor holds the file";
  EXPECT_TRUE(flags & FD_CLOEXEC);
  std::string one, two, more;
  EXPECT_TRUE(std::getline(in, one) && std::getline(in, two));
  EXPECT_EQ(one + "," + two, "one,two");
  EXPECT_FALSE(std::getline(in, more));

  win32::InputFile missing(dir.file("none"));
  EXPECT_TRUE(missing.fail());
  EXPECT_FALSE(std::getline(missing, more));
}

}  // namespace
