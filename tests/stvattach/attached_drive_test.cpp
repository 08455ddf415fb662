// attached_drive_test.cpp --- archive partitions attached as read-only drives through FUSE, and detached
#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/state/mounts.h"
#include "platform/stvattach/state/processes.h"
#include "platform/stvattach/stvattach.h"
#include "platform/win32/files.h"
#include "platform/win32/handles.h"
#include "platform/win32/shell_execute.h"
#include "platform/win32/shell_info.h"
#include "platform/win32/volumes.h"
#include "tests/driver/archive_maker.h"
#include "tests/stvattach/attach_fixture.h"
#include "tests/support/file_system.h"
#include "tests/support/private_mounts.h"
#include "tests/support/wait.h"

namespace {

using attachtest::AttachFixture;
using attachtest::Ended;
using attachtest::ProcessState;
using drvtest::Bytes;

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

const std::string kBig = Text(drvtest::Noise(3 << 20, 7));
const std::string kSmall = Text(drvtest::Noise(70000, 8));

stvtest::Tree Files() {
  return {stvtest::File("README.TXT", "attached\n"), stvtest::File("DATA/BIG.BIN", kBig),
          stvtest::File("DATA/SMALL.BIN", kSmall)};
}

// The pids of the processes of attaching under the runtime folder
// `runtime`, in order.
std::vector<pid_t> AttachPids(const std::string& runtime) {
  std::vector<pid_t> pids;
  for (const attachtest::AttachProcess& p : attachtest::AttachProcesses(runtime)) pids.push_back(p.pid);
  std::sort(pids.begin(), pids.end());
  return pids;
}

class AttachedDrive : public AttachFixture {
 protected:
  void SetUp() override {
    AttachFixture::SetUp();
    if (const std::string why = attachtest::FuseUnusable(); !why.empty()) GTEST_SKIP() << why;
    ExplorerInitRecord record{};
    record.size = sizeof record;
    ASSERT_EQ(vbInit(&record), VB_OK) << "needs fusermount3, fusefat and ntfs-3g (scripts/setup)";
  }

  void MakeFat(const std::string& name, const std::string& password = "") {
    drvtest::MakeArchive(archives_, name,
                         {.fs = {.kind = stvtest::FsKind::Fat16, .label = "STAVEFAT", .files = Files()},
                          .diskBytes = 24 << 20,
                          .password = password});
  }
  void MakeFat32(const std::string& name) {
    drvtest::MakeArchive(archives_, name,
                         {.fs = {.kind = stvtest::FsKind::Fat32, .label = "STAVEFAT", .cluster_size = 512,
                                 .files = Files()},
                          .diskBytes = 48 << 20});
  }
  void MakeNtfs(const std::string& name) {
    drvtest::MakeArchive(archives_, name,
                         {.fs = {.kind = stvtest::FsKind::Ntfs, .label = "Données", .files = Files()},
                          .diskBytes = 24 << 20});
  }
  // The original files, as host files to compare with.
  std::string Original(const std::string& name, const std::string& data) {
    const std::string path = dir_.file(name);
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
  uint32_t PlugOk(const std::string& name, char letter, std::optional<std::string> password = {}) {
    Record r = MakeRecord(name, letter, password);
    uint32_t id = 0;
    EXPECT_EQ(Plug(r, &id), VB_OK) << name;
    return id;
  }
  std::string Drive(char letter) { return stvattach::drive_folder(letter); }
  // Attaches a FAT archive on C: and kills its helper as a crash would;
  // answers its entry (id 0 when that failed).
  stvattach::AttachedDisk AttachAndKillHelper() {
    MakeFat("fat");
    PlugOk("fat", 'C');
    const std::vector<stvattach::AttachedDisk> disks = stvattach::read_entries();
    EXPECT_EQ(disks.size(), 1u);
    if (disks.size() != 1) return {};
    CrashDrive('C', Crash::kHelper);
    if (HasFatalFailure()) return {};
    return disks[0];
  }
  bool Same(const std::string& a, const std::string& b) { return stvtest::run({"cmp", a, b}).ok(); }
  // Makes the folder `name` of this case the runtime folder, and initialises.
  void UseRuntime(const std::string& name) {
    runtime_ = dir_.file(name);
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ExplorerInitRecord record{};
    record.size = sizeof record;
    ASSERT_EQ(vbInit(&record), VB_OK);
  }
  // Attaches a FAT32 archive on S: and an NTFS one on T: (ids 1 and 2);
  // answers the processes serving them (two helpers and their servers).
  std::vector<pid_t> AttachSAndT() {
    MakeFat32("fat32");
    MakeNtfs("ntfs");
    EXPECT_EQ(PlugOk("fat32", 'S'), 1u);
    EXPECT_EQ(PlugOk("ntfs", 'T'), 2u);
    return AttachPids(runtime_);
  }
  // After calls that could not check the drives AttachSAndT made: both are
  // listed, mounted and read back, served by the same `processes`; an
  // ordinary init keeps them so, and both unplug.
  void ExpectSAndTKeptThenUnplugged(const std::vector<pid_t>& processes) {
    ExplorerInitRecord record{};
    record.size = sizeof record;
    for (const bool init : {false, true}) {
      SCOPED_TRACE(init ? "after an ordinary init" : "after the calls that could not check them");
      if (init) {
        EXPECT_EQ(vbInit(&record), VB_OK);
      }
      EXPECT_EQ(stvattach::read_entries().size(), 2u);
      EXPECT_EQ(GetLogicalDrives() & ((1u << ('S' - 'A')) | (1u << ('T' - 'A'))),
                (1u << ('S' - 'A')) | (1u << ('T' - 'A')));
      EXPECT_EQ(attachtest::MountsUnder(stvattach::state_folder()).size(), 4u);
      for (const char letter : {'S', 'T'}) ExpectFilesEqual(Drive(letter));
      EXPECT_EQ(AttachPids(runtime_), processes) << "a process of the drives ended";
    }
    EXPECT_EQ(vbUnPlug(2), VB_OK);
    EXPECT_EQ(vbUnPlug(1), VB_OK);
    ExpectNothingLeft();
  }
  // Runs this case again in a process that the command `start` starts
  // (unshare with namespaces of its own, say), with `env` added; its scratch
  // goes below this case's folder, where no pid outside is taken for a dead
  // case's. Expects it to pass, and answers what it printed.
  stvtest::RunResult RunThisCaseIn(std::vector<std::string> start,
                                   std::vector<std::pair<std::string, std::string>> env) {
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    EXPECT_GT(n, 0);
    const std::string scratch = dir_.file("tmp");
    EXPECT_EQ(::mkdir(scratch.c_str(), 0700), 0);
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    start.insert(start.begin(), {"timeout", "600"});
    start.push_back(std::string(self, static_cast<size_t>(std::max<ssize_t>(n, 0))));
    start.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());
    env.emplace_back("TMPDIR", scratch);
    const stvtest::RunResult inner = stvtest::run(start, {.env = env});
    EXPECT_TRUE(inner.ok()) << inner.output();
    EXPECT_NE(inner.out.find("[  PASSED  ] 1 test"), std::string::npos) << inner.output();
    return inner;
  }
  // Whether this run of the case is the one RunInOwnMounts starts.
  static bool InOwnMounts() { return std::getenv("STVATTACH_TEST_OWN_MOUNTS") != nullptr; }
  // Runs this case again in a mount namespace of its own (as root; skipped
  // otherwise).
  void RunInOwnMounts() {
    if (::getuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
    RunThisCaseIn({"unshare", "--mount", "--propagation", "private"}, {{"STVATTACH_TEST_OWN_MOUNTS", "1"}});
  }
  // Every file of Files() read back through the drive mounted on `folder`.
  void ExpectFilesEqual(const std::string& folder) {
    EXPECT_EQ(stvtest::run({"cat", folder + "/README.TXT"}).out, "attached\n") << folder;
    EXPECT_TRUE(Same(folder + "/DATA/BIG.BIN", Original("big", kBig))) << folder;
    EXPECT_TRUE(Same(folder + "/DATA/SMALL.BIN", Original("small", kSmall))) << folder;
  }
  std::string ReadThroughWindowsPath(const std::u16string& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<cannot open>";
    std::string data(4 << 20, 0);
    DWORD done = 0;
    const BOOL ok = ReadFile(h, data.data(), static_cast<DWORD>(data.size()), &done, nullptr);
    CloseHandle(h);
    data.resize(ok ? done : 0);
    return data;
  }
};

TEST_F(AttachedDrive, FatAndNtfsPartitionsReadBackThroughTheirDrives) {
  MakeFat("fat");
  MakeNtfs("ntfs");
  const uint32_t fat = PlugOk("fat", 'C');
  const uint32_t ntfs = PlugOk("ntfs", 'E');
  ASSERT_NE(fat, 0u);
  ASSERT_NE(ntfs, 0u);

  std::string fatType, ntfsType;
  const std::vector<attachtest::Mount> drives = attachtest::MountsUnder(stvattach::drives_folder());
  EXPECT_EQ(drives.size(), 2u);
  attachtest::ExpectForTheUserAlone(drives);
  for (const attachtest::Mount& m : drives) {
    if (m.point == Drive('C')) fatType = m.type;
    if (m.point == Drive('E')) ntfsType = m.type;
  }
  EXPECT_EQ(fatType, "fuse.fusefat");
  EXPECT_EQ(ntfsType, "fuse");
  const std::vector<attachtest::Mount> files = attachtest::MountsUnder(stvattach::files_folder());
  EXPECT_EQ(files.size(), 2u);
  attachtest::ExpectForTheUserAlone(files);
  // The second FAT is not stored: the view serves it from the first.
  const stvtest::RunResult check = stvtest::run({"fsck.fat", "-n", stvattach::partition_file(fat)});
  EXPECT_TRUE(check.ok()) << check.output();
  Record again = MakeRecord("fat", 'C');
  uint32_t none = 0;
  EXPECT_EQ(Plug(again, &none), VB_ERROR_ALREADY_ASSIGNED) << "C: is taken by the attached drive";

  const std::string big = Original("big", kBig), small = Original("small", kSmall);
  for (char letter : {'C', 'E'}) {
    EXPECT_TRUE(Same(Drive(letter) + "/DATA/BIG.BIN", big)) << letter;
    EXPECT_TRUE(Same(Drive(letter) + "/DATA/SMALL.BIN", small)) << letter;
    EXPECT_FALSE(stvtest::run({"touch", Drive(letter) + "/DATA/NEW.TXT"}).ok()) << letter;
    EXPECT_FALSE(stvtest::run({"touch", Drive(letter) + "/README.TXT"}).ok()) << letter;
    struct stat st {};
    ASSERT_EQ(::stat((Drive(letter) + "/README.TXT").c_str(), &st), 0) << letter;
    EXPECT_EQ(st.st_uid, ::getuid()) << letter;
    EXPECT_EQ(st.st_mode & 077, 0u) << letter << ": others get no rights";
    const std::u16string root = {static_cast<char16_t>(letter), u':', u'\\'};
    EXPECT_EQ(ReadThroughWindowsPath(root + u"DATA\\BIG.BIN"), kBig) << letter;
    EXPECT_EQ(GetDriveTypeW(root.c_str()), static_cast<UINT>(DRIVE_FIXED)) << letter;
    SHFILEINFOW info{};
    EXPECT_NE(SHGetFileInfoW(root.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u) << letter;
  }
  EXPECT_EQ(GetLogicalDrives() & ((1u << 2) | (1u << 4)), (1u << 2) | (1u << 4));
  HANDLE h = CreateFileW(u"C:\\DATA\\NEW.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE) << "the drive is read-only";

  // The record: size, kind and label, UTF-16 for NTFS.
  std::vector<uint8_t> bus(12, 0);
  bus[0] = 12;
  EXPECT_EQ(vbGetBusInfo(bus.data()), VB_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(bus[4], 2);
  for (const auto& [id, letter, kind] : {std::tuple{fat, 'C', 5}, std::tuple{ntfs, 'E', 4}}) {
    uint8_t record[VB_DEVICE_RECORD_SIZE] = {VB_DEVICE_RECORD_SIZE};
    ASSERT_EQ(vbGetDeviceInfo(id, record), VB_OK);
    uint32_t letters = 0;
    uint64_t bytes = 0;
    std::memcpy(&letters, record + VB_DEVICE_LETTERS, 4);
    std::memcpy(&bytes, record + VB_DEVICE_BYTES, 8);
    EXPECT_EQ(letters, 1u << (letter - 'A'));
    struct stat st {};
    ASSERT_EQ(::stat(stvattach::partition_file(id).c_str(), &st), 0);
    EXPECT_EQ(bytes, static_cast<uint64_t>(st.st_size));
    EXPECT_GT(bytes, 16ull << 20);
    EXPECT_EQ(record[VB_DEVICE_KIND], kind);
    const uint8_t* label = record + VB_DEVICE_LABEL;
    if (kind == 4) {
      const std::u16string expected = u"Données";
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(label), expected.size()), expected);
    } else {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(label), 8), "STAVEFAT");
    }
  }

  // The drive's folder, and nothing on it, goes to the desktop's handler.
  const std::string bin = dir_.file("bin"), fifo = dir_.file("opened");
  ::mkdir(bin.c_str(), 0700);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << fifo << "'\n";
  ::chmod((bin + "/xdg-open").c_str(), 0700);
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);
  EXPECT_GT(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "E:\\", nullptr, "E:\\", SW_SHOWNA)), 32);
  ::setenv("PATH", path.c_str(), 1);
  std::ifstream opened(fifo);
  std::string count, argument;
  std::getline(opened, count);
  std::getline(opened, argument);
  EXPECT_EQ(count, "1");
  EXPECT_EQ(argument, Drive('E'));
  EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "E:\\README.TXT", nullptr, nullptr, 0)), 2)
      << "a file on the drive is never started";

  EXPECT_EQ(vbUnPlug(ntfs), VB_OK);
  EXPECT_EQ(vbUnPlug(fat), VB_OK);
  EXPECT_EQ(vbUnPlug(fat), VB_ERROR_NOT_FOUND);
  EXPECT_EQ(GetLogicalDrives() & ((1u << 2) | (1u << 4)), 0u);
  ExpectNothingLeft();
}

// An archive may hold device nodes (here, as ntfs-3g makes them): the
// host's /dev/zero and /dev/null. Through the drive they are listed but open
// nothing, for reading or writing.
TEST_F(AttachedDrive, DeviceNodesInAnArchiveOpenNothing) {
  const std::string scratch = dir_.file("nodes.part");
  const auto addNodes = [&](Bytes& image, const stvtest::Partition& part) {
    const auto start = image.begin() + static_cast<long>(part.start * 512);
    drvtest::WriteHost(scratch, Bytes(start, start + static_cast<long>(part.size * 512)));
    const std::string mnt = dir_.file("nodes.mnt");
    ::mkdir(mnt.c_str(), 0700);
    const stvtest::RunResult m = stvtest::run({"ntfs-3g", scratch, mnt});
    ASSERT_TRUE(m.ok()) << m.output();
    const bool made = ::mknod((mnt + "/ZERO").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 &&
                      ::mknod((mnt + "/NULL").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const std::string why = std::strerror(errno);
    ASSERT_TRUE(stvtest::run({"umount", mnt}).ok());
    ASSERT_TRUE(made) << why;
    const Bytes patched = drvtest::ReadHost(scratch);
    std::copy(patched.begin(), patched.end(), start);
  };
  drvtest::MakeArchive(archives_, "nodes",
                       {.fs = {.kind = stvtest::FsKind::Ntfs, .files = {stvtest::File("README.TXT", "attached\n")}},
                        .diskBytes = 24 << 20,
                        .patch = addNodes});
  const uint32_t id = PlugOk("nodes", 'E');
  struct Node {
    const char* name;
    dev_t device;
    int flags;
  };
  for (const Node& node : {Node{"ZERO", makedev(1, 5), O_RDONLY}, Node{"NULL", makedev(1, 3), O_WRONLY}}) {
    const std::string path = Drive('E') + "/" + node.name;
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << node.name;
    EXPECT_TRUE(S_ISCHR(st.st_mode) && st.st_rdev == node.device) << node.name << ": the node is in the archive";
    const int fd = ::open(path.c_str(), node.flags | O_NONBLOCK);
    EXPECT_LT(fd, 0) << node.name << " opens a host device";
    if (fd >= 0) ::close(fd);
  }
  attachtest::ExpectForTheUserAlone(attachtest::MountsUnder(stvattach::state_folder()));
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  ExpectNothingLeft();
}

TEST_F(AttachedDrive, AFolderInUseKeepsTheDriveUntilItIsFree) {
  MakeFat("fat");
  const uint32_t id = PlugOk("fat", 'C');
  const int fd = ::open((Drive('C') + "/README.TXT").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(vbUnPlug(id), VB_ERROR_ACCESS_DENIED);
  EXPECT_EQ(stvattach::read_entries().size(), 1u);
  EXPECT_EQ(attachtest::MountsUnder(Drive('C')).size(), 1u);
  EXPECT_NE(GetLogicalDrives() & (1u << 2), 0u);
  char byte = 0;
  EXPECT_EQ(::read(fd, &byte, 1), 1) << "still served";
  ::close(fd);
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  EXPECT_EQ(GetLogicalDrives() & (1u << 2), 0u);
  ExpectNothingLeft();
}

// Detaching goes by the mount the helper made, not by the folder's path: a
// mount of something else over the drive's folder is left alone.
TEST_F(AttachedDrive, AMountNotOursOnTheDrivesFolderStays) {
  if (::getuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  MakeFat("fat");
  const uint32_t id = PlugOk("fat", 'C');
  ASSERT_TRUE(stvtest::run({"mount", "-t", "tmpfs", "-o", "size=64k", "stvattach", Drive('C')}).ok());
  EXPECT_EQ(vbUnPlug(id), VB_ERROR_ACCESS_DENIED);
  const std::vector<attachtest::Mount> mounts = attachtest::MountsUnder(Drive('C'));
  ASSERT_FALSE(mounts.empty());
  EXPECT_EQ(mounts.back().type, "tmpfs") << "still on top";
  EXPECT_EQ(stvattach::read_entries().size(), 1u);
  ASSERT_TRUE(stvtest::run({"umount", Drive('C')}).ok());
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  ExpectNothingLeft();
}

TEST_F(AttachedDrive, AKilledHelperIsClearedByTheNextInit) {
  ASSERT_NE(AttachAndKillHelper().id, 0u);
  ExplorerInitRecord record{};
  record.size = sizeof record;
  EXPECT_EQ(vbInit(&record), VB_OK);
  ExpectNothingLeft();
  EXPECT_EQ(GetLogicalDrives() & (1u << 2), 0u);
  EXPECT_EQ(PlugOk("fat", 'C'), 1u) << "the slot and the letter are free again";
  EXPECT_EQ(vbUnPlug(1), VB_OK);
  ExpectNothingLeft();
}

// A helper that ends between mounting and writing its entry leaves mounts
// no entry stands for; the next init takes them down, and only them.
TEST_F(AttachedDrive, MountsWithoutAnEntryGoAtTheNextInit) {
  const stvattach::AttachedDisk killed = AttachAndKillHelper();
  ASSERT_NE(killed.id, 0u);
  stvattach::remove_entry(killed.id);
  ASSERT_EQ(attachtest::MountsUnder(stvattach::state_folder()).size(), 2u) << "the drive and its file";

  // A mount of another kind in the same folder, even named like ours, is no orphan of ours.
  const std::string other = stvattach::files_folder() + "/9";
  const bool root = ::getuid() == 0;
  struct Unmount {
    std::string point;
    ~Unmount() {
      if (!point.empty()) stvtest::run({"umount", point});
    }
  } unmountOther;
  if (root) {
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ASSERT_TRUE(stvtest::run({"mount", "-t", "tmpfs", "-o", "size=64k", "stvattach", other}).ok());
    unmountOther.point = other;
  }
  ExplorerInitRecord record{};
  record.size = sizeof record;
  EXPECT_EQ(vbInit(&record), VB_OK);
  const std::vector<attachtest::Mount> left = attachtest::MountsUnder(stvattach::state_folder());
  if (root) {
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].point, other);
    stvtest::run({"umount", other});
    unmountOther.point.clear();
  }
  EXPECT_TRUE(attachtest::MountsUnder(stvattach::state_folder()).empty());
  EXPECT_EQ(PlugOk("fat", 'C'), 1u) << "the slot and the letter are free again";
  EXPECT_EQ(vbUnPlug(1), VB_OK);
  ExpectNothingLeft();
}

// The mount tool serving the one drive attached under the runtime folder
// `runtime`: fusefat or ntfs-3g; 0 when there is not exactly one.
pid_t ServerOf(const std::string& runtime, bool ntfs) {
  pid_t server = 0;
  int count = 0;
  for (const attachtest::AttachProcess& p : attachtest::AttachProcesses(runtime))
    if (p.name == (ntfs ? "ntfs-3g" : "fusefat")) server = p.pid, ++count;
  return count == 1 ? server : 0;
}

// Fields of an entry a case rewrites, by their place in its line.
constexpr size_t kHelperField = 0, kDriveMountField = 6, kHelperStartField = 7, kServerField = 8,
                 kServerStartField = 9;

// Gives field `field` of the entry `id` the value `value`, the rest of it as
// it stands.
void SetEntryField(uint32_t id, size_t field, const std::string& value) {
  std::string line;
  {
    std::ifstream in(stvattach::entry_path(id));
    std::getline(in, line);
  }
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  ASSERT_EQ(fields.size(), 12u) << line;
  fields[field] = value;
  std::string out;
  for (const std::string& f : fields) out += (out.empty() ? "" : " ") + f;
  std::ofstream(stvattach::entry_path(id), std::ios::trunc) << out << "\n";
}

// Gives the entry `id` the helper pid `pid`, the rest of it as it stands.
void SetEntryHelper(uint32_t id, pid_t pid) { SetEntryField(id, kHelperField, std::to_string(pid)); }

// A caller whose output is captured (a pipe) or logged (a file), both left
// open without close-on-exec: no process the attach starts holds either, so
// the pipe's reader sees its end while the drives are attached. The helper
// and the mount tools outlive the call; fusermount3, started by the calls and
// by the helper, is looked at through a wrapper on PATH that notes what it
// holds.
TEST_F(AttachedDrive, TheCallersOtherDescriptorsReachNoProcessOfTheAttach) {
  MakeFat("fat");
  MakeNtfs("ntfs");
  int pipe[2];
  ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
  const std::string logPath = dir_.file("caller.log");
  const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  struct Descriptors {
    std::vector<int> open;
    ~Descriptors() {
      for (int fd : open)
        if (fd >= 0) ::close(fd);
    }
  } held{{pipe[0], pipe[1], log, ::fcntl(pipe[1], F_DUPFD, 9), ::fcntl(log, F_DUPFD, 7)}};
  int& captured = held.open[3];
  int& logged = held.open[4];
  ASSERT_GE(captured, 0);
  ASSERT_GE(logged, 0);
  ::close(pipe[1]), held.open[1] = -1;
  ::close(log), held.open[2] = -1;
  struct stat st {};
  ASSERT_EQ(::fstat(pipe[0], &st), 0);
  const std::string pipeName = "pipe:[" + std::to_string(st.st_ino) + "]";

  const std::string bin = dir_.file("bin"), seen = dir_.file("fusermount3.fds");
  ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
  std::ofstream(bin + "/fusermount3") << "#!/bin/sh\nfor f in /proc/$$/fd/*; do readlink \"$f\"; done >> '" << seen
                                      << "'\nexec '" << stvtest::find_tool("fusermount3") << "' \"$@\"\n";
  ASSERT_EQ(::chmod((bin + "/fusermount3").c_str(), 0700), 0);
  const std::string path = std::getenv("PATH");
  struct RestorePath {
    std::string path;
    ~RestorePath() { ::setenv("PATH", path.c_str(), 1); }
  } restore{path};
  ::setenv("PATH", (bin + ":" + path).c_str(), 1);

  const uint32_t fat = PlugOk("fat", 'C'), ntfs = PlugOk("ntfs", 'E');
  ASSERT_NE(fat, 0u);
  ASSERT_NE(ntfs, 0u);
  const std::vector<attachtest::AttachProcess> processes = attachtest::AttachProcesses(runtime_);
  EXPECT_EQ(processes.size(), 4u) << "two helpers, fusefat and ntfs-3g";
  for (const attachtest::AttachProcess& p : processes) {
    const std::string fds = "/proc/" + std::to_string(p.pid) + "/fd";
    std::vector<std::string> links;
    DIR* dir = ::opendir(fds.c_str());
    ASSERT_NE(dir, nullptr) << fds;
    while (const dirent* e = ::readdir(dir)) {
      char target[PATH_MAX] = {};
      if (e->d_name[0] != '.' && ::readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0)
        links.push_back(std::string(e->d_name) + " " + target);
    }
    ::closedir(dir);
    for (const std::string& fd : links) {
      EXPECT_EQ(fd.find(pipeName), std::string::npos) << p.name << " " << p.pid << " holds the caller's pipe: " << fd;
      EXPECT_EQ(fd.find(logPath), std::string::npos) << p.name << " " << p.pid << " holds the caller's file: " << fd;
    }
  }
  // fusermount3 of the call and of the helper it ends.
  EXPECT_EQ(vbUnPlug(ntfs), VB_OK);
  std::ifstream in(seen);
  const std::string fusermount((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(fusermount, "") << "fusermount3 ran through the wrapper";
  EXPECT_EQ(fusermount.find(pipeName), std::string::npos) << fusermount;
  EXPECT_EQ(fusermount.find(logPath), std::string::npos) << fusermount;

  ::close(captured), captured = -1;
  ::close(logged), logged = -1;
  pollfd end{pipe[0], POLLIN, 0};
  char byte = 0;
  const bool ended = ::poll(&end, 1, 10000) == 1;
  EXPECT_TRUE(ended) << "the capture never ends while C: is attached";
  if (ended) {
    EXPECT_EQ(::read(pipe[0], &byte, 1), 0) << "end of file";
  }
  EXPECT_EQ(stvattach::read_entries().size(), 1u) << "C: is still attached";
  EXPECT_EQ(vbUnPlug(fat), VB_OK);
  ExpectNothingLeft();
}

// The tool serving a drive is killed: the next init takes the drive, its
// partition file and their mounts away as for a dead helper, and the letter
// attaches again.
TEST_F(AttachedDrive, ADriveWhoseServerDiedGoesAtTheNextInit) {
  for (const bool ntfs : {false, true}) {
    const std::string kind = ntfs ? "ntfs" : "fat";
    SCOPED_TRACE(kind);
    ASSERT_NO_FATAL_FAILURE(UseRuntime("run-" + kind));
    ntfs ? MakeNtfs(kind) : MakeFat(kind);
    ASSERT_NE(PlugOk(kind, 'E'), 0u);
    const pid_t server = ServerOf(runtime_, ntfs);
    ASSERT_NE(server, 0);
    ASSERT_EQ(::kill(server, SIGKILL), 0);
    ASSERT_TRUE(stvtest::wait_until([&] { return Ended(server); }, std::chrono::seconds(30)));

    ExplorerInitRecord record{};
    record.size = sizeof record;
    EXPECT_EQ(vbInit(&record), VB_OK);
    EXPECT_TRUE(stvattach::read_entries().empty());
    EXPECT_TRUE(attachtest::MountsUnder(stvattach::state_folder()).empty());
    EXPECT_TRUE(attachtest::AttachProcesses(runtime_).empty()) << "the helper went with its drive";
    EXPECT_EQ(GetLogicalDrives() & (1u << 4), 0u);
    const uint32_t again = PlugOk(kind, 'E');
    EXPECT_EQ(again, 1u) << "the slot and the letter are free again";
    ExpectFilesEqual(Drive('E'));
    EXPECT_EQ(vbUnPlug(again), VB_OK);
    ExpectNothingLeft();
    TakeDown();
  }
}

// A drive whose helper, mount tool or both were killed unplugs at once,
// with no init before: what of it still runs is ended, its mounts and its
// entry go, and its slot and letter attach again.
TEST_F(AttachedDrive, ADriveWhoseProcessesEndedUnplugs) {
  MakeFat("fat");
  MakeNtfs("ntfs");
  struct Case {
    const char* what;
    Crash crash;
  };
  const Case cases[] = {
      {"helper", Crash::kHelper}, {"mount tool", Crash::kServer}, {"helper and mount tool", Crash::kBoth}};
  int run = 0;
  for (const bool ntfs : {false, true}) {
    for (const Case& c : cases) {
      const std::string kind = ntfs ? "ntfs" : "fat";
      SCOPED_TRACE(kind + ", its " + c.what + " killed");
      ASSERT_NO_FATAL_FAILURE(UseRuntime("run-" + std::to_string(++run)));
      const uint32_t id = PlugOk(kind, 'E');
      ASSERT_EQ(id, 1u);
      ASSERT_NO_FATAL_FAILURE(CrashDrive('E', c.crash));

      EXPECT_EQ(vbUnPlug(id), VB_OK);
      EXPECT_TRUE(stvattach::read_entries().empty());
      EXPECT_TRUE(attachtest::MountsUnder(stvattach::state_folder()).empty());
      EXPECT_TRUE(attachtest::AttachProcesses(runtime_).empty()) << "what of the drive ran was ended";
      EXPECT_EQ(GetLogicalDrives() & (1u << 4), 0u);
      EXPECT_EQ(PlugOk(kind, 'E'), 1u) << "the slot and the letter are free again";
      ExpectFilesEqual(Drive('E'));
      EXPECT_EQ(vbUnPlug(1), VB_OK);
      ExpectNothingLeft();
      TakeDown();
    }
  }
}

// A stopped tool answers nothing, and no signal but SIGKILL reaches it: init
// keeps its drive without waiting on it, and unplugging leaves no process of
// that attach behind.
TEST_F(AttachedDrive, AStoppedServerGoesWithItsDrive) {
  for (const bool ntfs : {false, true}) {
    const std::string kind = ntfs ? "ntfs" : "fat";
    SCOPED_TRACE(kind);
    ntfs ? MakeNtfs(kind) : MakeFat(kind);
    const uint32_t id = PlugOk(kind, 'E');
    ASSERT_NE(id, 0u);
    const pid_t server = ServerOf(runtime_, ntfs);
    ASSERT_NE(server, 0);
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_TRUE(stvtest::wait_until([&] { return ProcessState(server) == 'T'; }, std::chrono::seconds(30)));
    // Init waits on nothing the stopped tool would answer, and keeps its drive.
    ExplorerInitRecord record{};
    record.size = sizeof record;
    std::future<uint32_t> init = std::async(std::launch::async, [&] { return vbInit(&record); });
    if (init.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ::kill(server, SIGCONT);
      FAIL() << "init waits on a stopped server";
    }
    EXPECT_EQ(init.get(), VB_OK);
    EXPECT_EQ(stvattach::read_entries().size(), 1u) << "a stopped server is not a dead one";
    EXPECT_EQ(vbUnPlug(id), VB_OK);
    std::string left;
    for (const attachtest::AttachProcess& p : attachtest::AttachProcesses(runtime_))
      left += p.name + " " + std::to_string(p.pid) + " (" + ProcessState(p.pid) + ") ";
    EXPECT_EQ(left, "");
    ExpectNothingLeft();
    TakeDown();
  }
}

// A stopped tool whose helper was killed ends only when it is killed: the
// next init knows it for its drive's by the partition file it reads, and
// leaves no process of that attach behind.
TEST_F(AttachedDrive, AStoppedServerWhoseHelperIsGoneGoesAtTheNextInit) {
  for (const bool ntfs : {false, true}) {
    const std::string kind = ntfs ? "ntfs" : "fat";
    SCOPED_TRACE(kind);
    ntfs ? MakeNtfs(kind) : MakeFat(kind);
    ASSERT_NE(PlugOk(kind, 'E'), 0u);
    const pid_t server = ServerOf(runtime_, ntfs);
    ASSERT_NE(server, 0);
    ASSERT_EQ(attachtest::HelpersOf(runtime_).size(), 1u);
    const pid_t helper = attachtest::HelpersOf(runtime_)[0];
    ASSERT_EQ(::kill(server, SIGSTOP), 0);
    ASSERT_TRUE(stvtest::wait_until([&] { return ProcessState(server) == 'T'; }, std::chrono::seconds(30)));
    ASSERT_EQ(::kill(helper, SIGKILL), 0);
    ASSERT_TRUE(stvtest::wait_until([&] { return Ended(helper); }, std::chrono::seconds(30)));
    ExplorerInitRecord record{};
    record.size = sizeof record;
    EXPECT_EQ(vbInit(&record), VB_OK);
    EXPECT_TRUE(stvtest::wait_until([&] { return Ended(server); }, std::chrono::seconds(30))) << "the server stayed";
    EXPECT_TRUE(attachtest::AttachProcesses(runtime_).empty());
    ExpectNothingLeft();
    TakeDown();
  }
}

// From now on, the system call `number` fails with `error` in this process
// (every thread of it); every other call runs as it is. False when the
// filter could not be set, or the call does not fail so.
bool RefuseCall(long number, int error) {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{.len = static_cast<unsigned short>(std::size(filter)), .filter = filter};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0)
    return false;
  // Asked with arguments it would refuse anyway, with another error.
  errno = 0;
  return ::syscall(number, -1, -1, 0) < 0 && errno == error;
}

// The answer of `call` made in a child process whose kernel refuses it
// pidfd_getfd, as a container's seccomp profile may, or Yama to a process
// that is no ancestor: no FUSE device of another process can be polled from
// there. 256 when the child could not run so.
uint32_t WithPidfdGetfdRefused(const std::function<uint32_t()>& call) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (!RefuseCall(SYS_pidfd_getfd, EPERM)) ::_exit(255);
    ::_exit(static_cast<int>(std::min<uint32_t>(call(), 254)));
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
    return 256;
  return static_cast<uint32_t>(WEXITSTATUS(status));
}

// Everything of the attach under the runtime folder `runtime` that a call
// may change, in words: its entries (the processes and mounts they name),
// the mounts on the state's folders, and the processes of the attach.
std::string AttachStateOf(const std::string& runtime) {
  std::string text;
  for (const stvattach::AttachedDisk& d : stvattach::read_entries())
    text += "entry " + std::to_string(d.id) + ": helper " + std::to_string(d.helper) + ", server " +
            std::to_string(d.server) + ", drive " + d.driveMount + ", file " + d.fileMount + "\n";
  for (const attachtest::Mount& m : attachtest::MountsUnder(stvattach::state_folder()))
    text += "mount " + m.id + " " + m.device + " on " + m.point + "\n";
  for (const pid_t pid : AttachPids(runtime)) text += "process " + std::to_string(pid) + "\n";
  return text;
}

// Unplugging the entry `id` answers as for a drive in use, and an init
// after it keeps the drive: both judge a mount on its folders that is
// neither the drive's own nor ended alike, and leave everything of the
// attach under `runtime` as it is (entries, mounts, processes), whether
// made as they are or with pidfd_getfd refused. `serving` checks what must
// still serve, after each call.
void ExpectLeftAsItIs(uint32_t id, const std::string& runtime, const std::function<void()>& serving = {}) {
  const std::string before = AttachStateOf(runtime);
  ExplorerInitRecord record{};
  record.size = sizeof record;
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "pidfd_getfd refused" : "pidfd_getfd as it is");
    const auto Call = [&](const std::function<uint32_t()>& call) { return refused ? WithPidfdGetfdRefused(call) : call(); };
    EXPECT_EQ(Call([&] { return vbUnPlug(id); }), VB_ERROR_ACCESS_DENIED);
    EXPECT_EQ(AttachStateOf(runtime), before) << "after unplug";
    if (serving) serving();
    EXPECT_EQ(Call([&] { return vbInit(&record); }), VB_OK);
    EXPECT_EQ(AttachStateOf(runtime), before) << "after init";
    if (serving) serving();
  }
}

// The entry `id` as it is written, and written back so.
std::string EntryText(uint32_t id) {
  std::ifstream in(stvattach::entry_path(id));
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
void WriteEntryText(uint32_t id, const std::string& text) {
  std::ofstream(stvattach::entry_path(id), std::ios::trunc) << text;
}

// An entry whose helper ended names a pid that now belongs to another
// attach's helper of the same user (a pid used again): init clears the entry's
// drive, and neither init nor unplug touches the other helper or its drive.
// With the entry's helper living, the partition file's mount is served by a
// process the entry does not name: unplug and init leave the drive as it is
// until the entry names its helper again.
TEST_F(AttachedDrive, AnEntryNamingAnotherHelperLeavesThatHelperAlone) {
  MakeFat("fat");
  const std::string first = runtime_, second = dir_.file("run-other");
  ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", second.c_str(), 1);
  ExplorerInitRecord record{};
  record.size = sizeof record;
  ASSERT_EQ(vbInit(&record), VB_OK);
  const uint32_t otherId = PlugOk("fat", 'G');
  const std::string otherDrive = Drive('G');
  ::setenv("XDG_RUNTIME_DIR", first.c_str(), 1);
  ASSERT_NE(otherId, 0u);
  ASSERT_EQ(attachtest::HelpersOf(second).size(), 1u);
  const pid_t other = attachtest::HelpersOf(second)[0];
  const auto ExpectOtherServing = [&](const char* when) {
    EXPECT_FALSE(Ended(other)) << when;
    EXPECT_EQ(stvtest::run({"cat", otherDrive + "/README.TXT"}).out, "attached\n") << when;
  };

  // The entry's helper ended.
  const uint32_t id = PlugOk("fat", 'C');
  ASSERT_EQ(attachtest::HelpersOf(first).size(), 1u);
  const pid_t helper = attachtest::HelpersOf(first)[0];
  ASSERT_EQ(::kill(helper, SIGKILL), 0);
  ASSERT_TRUE(stvtest::wait_until([&] { return Ended(helper); }, std::chrono::seconds(30)));
  SetEntryHelper(id, other);
  EXPECT_EQ(vbInit(&record), VB_OK);
  EXPECT_TRUE(stvattach::read_entries().empty()) << "the drive of a dead helper stayed";
  EXPECT_TRUE(attachtest::MountsUnder(stvattach::state_folder()).empty());
  ExpectOtherServing("after init");

  // The entry's helper lives, but the entry names the other.
  const uint32_t again = PlugOk("fat", 'E');
  ASSERT_NE(again, 0u);
  const std::string written = EntryText(again);
  SetEntryHelper(again, other);
  ExpectLeftAsItIs(again, first, [&] {
    ExpectOtherServing("after the calls");
    ExpectFilesEqual(Drive('E'));
  });
  WriteEntryText(again, written);
  EXPECT_EQ(vbUnPlug(again), VB_OK);
  ExpectOtherServing("after the unplug");
  EXPECT_TRUE(attachtest::AttachProcesses(first).empty()) << "the drive's helper and server ended";

  ::setenv("XDG_RUNTIME_DIR", second.c_str(), 1);
  EXPECT_EQ(vbUnPlug(otherId), VB_OK);
  runtime_ = second;
  ExpectNothingLeft();
}

// The start time of process `pid` (field 22 of its stat), 0 when there is none.
uint64_t StartOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return std::stoull(field);
  }
  return 0;
}

// Whether process `pid` holds a descriptor on the FUSE device; and whether
// the link of one of its descriptors cannot be read for its length.
bool HoldsFuseDevice(pid_t pid) {
  std::error_code ec;
  for (std::filesystem::directory_iterator d("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && d != end;
       d.increment(ec)) {
    char link[PATH_MAX] = {};
    if (::readlink(d->path().c_str(), link, sizeof link - 1) > 0 && std::string(link) == "/dev/fuse") return true;
  }
  return false;
}
bool HoldsTooLongAPath(pid_t pid) {
  std::error_code ec;
  for (std::filesystem::directory_iterator d("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && d != end;
       d.increment(ec)) {
    char link[PATH_MAX];
    if (::readlink(d->path().c_str(), link, sizeof link) < 0 && errno == ENAMETOOLONG) return true;
  }
  return false;
}

// Which FUSE connections a process serves, as /proc and a poll of each
// device tell it: a device connected to nothing serves nothing; one on a
// connection counts by the number the kernel names, but only while that
// connection has not ended (its file system gone, the device still held
// names a number the next file system may be given); and one that cannot
// be polled (pidfd_getfd refused) counts for none. The case mounts a FUSE
// file system that nothing answers, in a mount namespace of its own.
TEST(FuseServed, OnlyDevicesPolledConnectedCount) {
  if (::getuid() != 0) GTEST_SKIP() << "mounting FUSE by hand needs root";
  const stvtest::PrivateMounts mounts;
  const stvtest::TempDir dir;
  const auto self = stvattach::HeldProcess::open({::getpid(), StartOf(::getpid())});
  ASSERT_TRUE(self.has_value());
  // "named" and the numbers, or "unread".
  const auto Served = [&] {
    const std::optional<stvattach::FuseServed> served = self->fuse_connections();
    if (!served) return std::string("unread");
    std::string text = served->named ? "named" : "unnamed";
    for (const uint64_t n : served->connections) text += " " + std::to_string(n);
    return text;
  };
  EXPECT_EQ(Served(), "named") << "no FUSE device held";
  const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  ASSERT_GE(device, 0) << std::strerror(errno);
  struct Closed {
    int fd;
    ~Closed() { ::close(fd); }
  } closed{device};
  EXPECT_EQ(Served(), "named") << "a device connected to nothing";

  const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0";
  ASSERT_EQ(::mount("stvtest", dir.path().c_str(), "fuse", MS_RDONLY | MS_NOSUID | MS_NODEV, options.c_str()), 0)
      << std::strerror(errno);
  const std::vector<attachtest::Mount> mounted = attachtest::MountsUnder(dir.path());
  ASSERT_EQ(mounted.size(), 1u);
  unsigned number = 0;
  ASSERT_EQ(std::sscanf(mounted[0].device.c_str(), "0:%u", &number), 1) << mounted[0].device;
  EXPECT_EQ(Served(), "named " + std::to_string(number)) << "a device on a connection";
  EXPECT_EQ(WithPidfdGetfdRefused([&] { return Served() == "named" ? 0u : 1u; }), 0u)
      << "a device that cannot be polled counts for none";

  ASSERT_EQ(::umount2(dir.path().c_str(), MNT_DETACH), 0) << std::strerror(errno);
  EXPECT_NE(stvattach::read_proc_file("/proc/self/fdinfo/" + std::to_string(device))
                .find("fuse_connection:\t" + std::to_string(number) + "\n"),
            std::string::npos)
      << "the kernel still names the ended connection";
  EXPECT_EQ(Served(), "named") << "a device whose connection ended";
}

// A process whose descriptors /proc cannot all show is not taken to hold
// none, or only those shown: its first thread ended while another serves
// (its fd folder lists nothing), or it holds a folder whose path is longer
// than a link can name. Its open files and FUSE connections cannot be read.
// The case runs such FUSE servers in a mount namespace of its own.
TEST(FuseServed, AProcessWhoseDescriptorsCannotAllBeShownCannotBeRead) {
  if (::getuid() != 0) GTEST_SKIP() << "mounting FUSE by hand needs root";
  const stvtest::PrivateMounts mounts;
  const stvtest::TempDir dir;
  for (const char* mode : {"leader-ended", "long-path"}) {
    SCOPED_TRACE(mode);
    const std::string folder = dir.file(std::string("mount-") + mode), scratch = dir.file(std::string("scratch-") + mode);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
    const stvtest::Background server({HIDDEN_FUSE_SERVER, mode, folder, scratch});
    const pid_t pid = server.pid();
    ASSERT_TRUE(stvtest::wait_until(
        [&] {
          return !attachtest::MountsUnder(folder).empty() &&
                 (std::string(mode) == "leader-ended" ? ProcessState(pid) == 'Z' : HoldsTooLongAPath(pid));
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(stvtest::run({"cat", folder + "/OTHER.TXT"}).out, "other\n") << "it serves";
    const auto held = stvattach::HeldProcess::open({pid, StartOf(pid)});
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(held->open_files().has_value());
    EXPECT_FALSE(held->fuse_connections().has_value());
  }
}

// The processes whose parent is `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> found;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const pid_t child = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    if (child <= 0) continue;
    std::ifstream stat(e.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 1));
    std::string state, parent;
    if (fields >> state >> parent && std::atoi(parent.c_str()) == pid) found.push_back(child);
  }
  return found;
}

// Which process field of an entry a case rewrites.
enum class EntryField { kHelper, kServer };

// Gives the entry `id` the process `pid` with its real start time as its
// helper or its server, the rest of it as it stands.
void NameInEntry(uint32_t id, EntryField field, pid_t pid) {
  const uint64_t start = StartOf(pid);
  ASSERT_NE(start, 0u) << pid;
  const bool helper = field == EntryField::kHelper;
  SetEntryField(id, helper ? kHelperField : kServerField, std::to_string(pid));
  SetEntryField(id, helper ? kHelperStartField : kServerStartField, std::to_string(start));
}

// Processes a case starts to be named by an entry, each in a session of its
// own and without the attach state in its environment; they and their groups
// are killed at the end.
struct Decoys {
  std::vector<pid_t> leaders;
  pid_t start(const std::vector<std::string>& command) {
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char path[] = "PATH=/usr/bin:/bin";
    char* env[] = {path, nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), env);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return 0;
    leaders.push_back(pid);
    return pid;
  }
  ~Decoys() {
    for (pid_t pid : leaders) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

// After the drive `id` on C: was unplugged: the entry, its drive and its
// partition file are gone, and so is every process of this attach.
void ExpectUnplugged(uint32_t id, const std::string& runtime) {
  for (const stvattach::AttachedDisk& d : stvattach::read_entries()) EXPECT_NE(d.id, id) << "the entry stayed";
  EXPECT_TRUE(attachtest::MountsUnder(stvattach::drive_folder('C')).empty());
  EXPECT_TRUE(attachtest::MountsUnder(stvattach::file_folder(id)).empty());
  EXPECT_TRUE(stvtest::wait_until([&] { return attachtest::AttachProcesses(runtime).empty(); },
                                  std::chrono::seconds(30)))
      << attachtest::AttachProcesses(runtime).size() << " processes of the attach stayed";
}

// An entry rewritten to name processes that are not its drive's, each with
// its real start time: the drive's mounts are served by processes it does
// not name, so unplug and init both leave it as it is, and no named process,
// nor anything of its group, is signalled. Named as it was again, it unplugs.
TEST_F(AttachedDrive, AnEntryNamingProcessesNotItsDrivesSignalsNone) {
  MakeFat("fat");
  // A program named as a mount tool that is none.
  const std::string fakeTool = dir_.file("fusefat");
  std::filesystem::copy_file(stvtest::find_tool("sleep"), fakeTool);
  ASSERT_EQ(::chmod(fakeTool.c_str(), 0700), 0);
  // Another runtime folder's drive, on the same slot and letter as the drives below.
  const std::string other = dir_.file("run-other");
  ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
  ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  ExplorerInitRecord record{};
  record.size = sizeof record;
  ASSERT_EQ(vbInit(&record), VB_OK);
  const uint32_t otherId = PlugOk("fat", 'C');
  ASSERT_EQ(otherId, 1u);
  const std::string otherDrive = Drive('C');
  ASSERT_EQ(attachtest::HelpersOf(other).size(), 1u);
  const pid_t otherHelper = attachtest::HelpersOf(other)[0], otherServer = ServerOf(other, false);
  ASSERT_NE(otherServer, 0);

  Decoys decoys;
  // What the drive attached on C: of the current runtime folder lets stay
  // attached beside it (its id), 0 for none.
  uint32_t second = 0;
  // Attaches that second drive; answers its helper and server.
  auto attachSecond = [&]() -> std::vector<pid_t> {
    second = PlugOk("fat", 'E');
    std::vector<pid_t> processes;
    for (const stvattach::AttachedDisk& d : stvattach::read_entries())
      if (d.id == second) processes = {static_cast<pid_t>(d.helper), static_cast<pid_t>(d.server)};
    EXPECT_EQ(processes.size(), 2u);
    return processes;
  };
  struct Case {
    const char* what;
    // Rewrites the entry `id`; answers the processes that must live on.
    std::function<std::vector<pid_t>(uint32_t id)> misname;
  };
  const Case cases[] = {
      {"the server field names a process leading a group of others",
       [&](uint32_t id) -> std::vector<pid_t> {
         const pid_t decoy = decoys.start({stvtest::find_tool("sh"), "-c", "sleep 600 & wait"});
         EXPECT_NE(decoy, 0);
         EXPECT_TRUE(stvtest::wait_until([&] { return ChildrenOf(decoy).size() == 1; }, std::chrono::seconds(10)));
         NameInEntry(id, EntryField::kServer, decoy);
         std::vector<pid_t> keep = ChildrenOf(decoy);
         keep.push_back(decoy);
         return keep;
       }},
      {"the server field names a fusefat that serves nothing, the drive's helper gone",
       [&](uint32_t id) -> std::vector<pid_t> {
         const std::vector<pid_t> helpers = attachtest::HelpersOf(runtime_);
         EXPECT_EQ(helpers.size(), 1u);
         if (helpers.size() != 1) return {};
         ::kill(helpers[0], SIGKILL);
         EXPECT_TRUE(stvtest::wait_until([&] { return Ended(helpers[0]); }, std::chrono::seconds(30)));
         const pid_t decoy = decoys.start({fakeTool, "600"});
         EXPECT_NE(decoy, 0);
         EXPECT_TRUE(stvtest::wait_until([&] { return StartOf(decoy) != 0 && ProcessState(decoy) == 'S'; },
                                         std::chrono::seconds(10)));
         NameInEntry(id, EntryField::kServer, decoy);
         return {decoy};
       }},
      {"the helper field names another runtime folder's helper of the same slot and letter",
       [&](uint32_t id) -> std::vector<pid_t> {
         NameInEntry(id, EntryField::kHelper, otherHelper);
         return {otherHelper, otherServer};
       }},
      {"the server field names another drive's server, the entry's own helper living",
       [&](uint32_t id) -> std::vector<pid_t> {
         const std::vector<pid_t> keep = attachSecond();
         if (keep.size() == 2) NameInEntry(id, EntryField::kServer, keep[1]);
         return keep;
       }},
      {"the helper field names the helper of another drive in the same folder",
       [&](uint32_t id) -> std::vector<pid_t> {
         const std::vector<pid_t> keep = attachSecond();
         if (keep.size() == 2) NameInEntry(id, EntryField::kHelper, keep[0]);
         return keep;
       }},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(UseRuntime("run-" + std::to_string(++run)));
    const uint32_t id = PlugOk("fat", 'C');
    ASSERT_EQ(id, 1u);
    const std::string written = EntryText(id);
    second = 0;
    const std::vector<pid_t> keep = c.misname(id);
    ASSERT_FALSE(keep.empty());
    ExpectLeftAsItIs(id, runtime_, [&] {
      for (pid_t pid : keep) EXPECT_FALSE(Ended(pid)) << pid << " was ended";
      EXPECT_EQ(stvtest::run({"cat", otherDrive + "/README.TXT"}).out, "attached\n") << "the other folder's drive";
      if (second != 0) {
        EXPECT_EQ(stvtest::run({"cat", Drive('E') + "/README.TXT"}).out, "attached\n") << "the other drive";
      }
    });
    if (second != 0) {
      EXPECT_EQ(vbUnPlug(second), VB_OK);
    }
    WriteEntryText(id, written);
    EXPECT_EQ(vbUnPlug(id), VB_OK) << "the entry naming its drive's processes again";
    if (second == 0) {
      for (pid_t pid : keep) EXPECT_FALSE(Ended(pid)) << pid << " was ended";
    }
    ExpectUnplugged(id, runtime_);
    EXPECT_TRUE(stvattach::read_entries().empty());
    EXPECT_TRUE(attachtest::MountsUnder(stvattach::state_folder()).empty());
  }
  ::setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
  EXPECT_EQ(vbUnPlug(otherId), VB_OK);
  runtime_ = other;
  ExpectNothingLeft();
}

// Pid 1 leads its group, as an init does, and an entry names it as its
// drive's server. Run in a pid namespace of its own whose pid 1 is a shell
// leading the group this case runs in, beside two other children of it:
// unplug and init leave the drive as it is (its mount tool, which the entry
// does not name, serves it), and every process there lives on.
TEST_F(AttachedDrive, AnEntryNamingPidOneSignalsNoGroup) {
  if (std::getenv("STVATTACH_TEST_PID_NAMESPACE") == nullptr) {
    if (::getuid() != 0) GTEST_SKIP() << "a pid namespace of its own needs root";
    // setsid makes pid 1 lead a session and group of its own; its shell starts
    // the two sleeps and this case in that group.
    const stvtest::RunResult inner =
        RunThisCaseIn({"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "setsid", "sh", "-c",
                       "sleep 600 & sleep 600 & \"$@\"", "sh"},
                      {{"STVATTACH_TEST_PID_NAMESPACE", "1"}});
    EXPECT_NE(inner.out.find("pid 1 leads group 1 beside 2 others\n"), std::string::npos) << inner.output();
    return;
  }
  ASSERT_NE(::getpid(), 1);
  ASSERT_EQ(::getpgrp(), 1) << "this case runs in pid 1's group";
  std::vector<pid_t> others;
  for (pid_t child : ChildrenOf(1))
    if (child != ::getpid()) others.push_back(child);
  ASSERT_EQ(others.size(), 2u) << "the two sleeps";
  std::printf("pid 1 leads group 1 beside %zu others\n", others.size());
  MakeFat("fat");
  const uint32_t id = PlugOk("fat", 'C');
  ASSERT_EQ(id, 1u);
  const std::string written = EntryText(id);
  NameInEntry(id, EntryField::kServer, 1);
  ExpectLeftAsItIs(id, runtime_, [&] {
    for (pid_t pid : others) EXPECT_FALSE(Ended(pid)) << pid << " was ended";
    ExpectFilesEqual(Drive('C'));
  });
  WriteEntryText(id, written);
  EXPECT_EQ(vbUnPlug(id), VB_OK) << "the entry naming its drive's server again";
  for (pid_t pid : others) EXPECT_FALSE(Ended(pid)) << pid << " was ended";
  ExpectNothingLeft();
}

// The mount namespace of process `pid` ("mnt:[N]"), "" when it cannot be read.
std::string MountNamespaceOf(pid_t pid) {
  char link[64] = {};
  const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/ns/mnt").c_str(), link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : "";
}

// A mount namespace made after the attach (a sandbox started meanwhile)
// holds copies of the drive's mounts, which keep its FUSE connections, and
// so its server, up after every unmount here: unplug ends them itself, at
// once, and leaves no process, mount or entry behind.
TEST_F(AttachedDrive, AnUnplugEndsADriveAnotherMountNamespaceHolds) {
  if (::getuid() != 0) GTEST_SKIP() << "a mount namespace of its own needs root";
  MakeFat32("fat32");
  MakeNtfs("ntfs");
  for (const char* kind : {"fat32", "ntfs"}) {
    SCOPED_TRACE(kind);
    const uint32_t id = PlugOk(kind, 'S');
    ASSERT_NE(id, 0u);
    Decoys holder;
    const pid_t pid = holder.start(
        {stvtest::find_tool("unshare"), "-m", "--propagation", "private", stvtest::find_tool("sleep"), "600"});
    ASSERT_NE(pid, 0);
    ASSERT_TRUE(stvtest::wait_until(
        [&] {
          const std::string mounts = stvattach::read_proc_file("/proc/" + std::to_string(pid) + "/mountinfo");
          return MountNamespaceOf(pid) != MountNamespaceOf(::getpid()) &&
                 mounts.find(" " + Drive('S') + " ") != std::string::npos;
        },
        std::chrono::seconds(10)))
        << "the holder has a copy of the drive";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vbUnPlug(id), VB_OK);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(4))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(attachtest::AttachProcesses(runtime_).empty()) << "the helper and the server ended with the unplug";
    ExpectNothingLeft();
    TakeDown();
  }
}

// Takes every connection number below `number` with tmpfs mounts on folders
// below `scratch` while it lasts: the kernel gives a new mount the lowest
// number free, so the next one is given `number` (when nothing else takes it
// meanwhile). Not ready when `number` is not free.
class NumbersBelow {
 public:
  NumbersBelow(const std::string& scratch, unsigned number) {
    for (int i = 0;; ++i) {
      const std::string folder = scratch + "/below-" + std::to_string(i);
      ::mkdir(folder.c_str(), 0700);
      if (::mount("stvtest", folder.c_str(), "tmpfs", 0, "size=64k") != 0) return;
      const std::vector<attachtest::Mount> mounts = attachtest::MountsUnder(folder);
      unsigned major = 1, minor = 0;
      if (mounts.empty() || std::sscanf(mounts.back().device.c_str(), "%u:%u", &major, &minor) != 2 || major != 0 ||
          minor >= number) {
        ::umount2(folder.c_str(), MNT_DETACH);
        ready_ = minor == number;
        return;
      }
      taken_.push_back(folder);
    }
  }
  ~NumbersBelow() {
    for (const std::string& folder : taken_) ::umount2(folder.c_str(), MNT_DETACH);
  }
  bool ready() const { return ready_; }

 private:
  std::vector<std::string> taken_;
  bool ready_ = false;
};

// A FUSE server that /proc does not show serving (hidden_fuse_server, in
// `mode`), its mount put on `folder`; killed with the object.
class HiddenServer {
 public:
  HiddenServer(const std::string& mode, const std::string& folder, const std::string& scratch)
      : mode_(mode), server_({HIDDEN_FUSE_SERVER, mode, folder, scratch}) {}
  // Waits until /proc no longer shows it serving; false when it still does.
  bool Hide() {
    const pid_t pid = server_.pid();
    if (mode_ == "in-flight") ::kill(pid, SIGUSR1);
    return stvtest::wait_until(
        [&] {
          if (mode_ == "in-flight") return !HoldsFuseDevice(pid);
          if (mode_ == "leader-ended") return ProcessState(pid) == 'Z';
          return HoldsTooLongAPath(pid);
        },
        std::chrono::seconds(30));
  }
  // A device in flight answers nothing: it is taken back before a read, and
  // /proc shows it meanwhile.
  bool Show() {
    if (mode_ != "in-flight") return true;
    ::kill(server_.pid(), SIGUSR2);
    return stvtest::wait_until([&] { return HoldsFuseDevice(server_.pid()); }, std::chrono::seconds(30));
  }

 private:
  std::string mode_;
  stvtest::Background server_;
};

// The device the entry `id` names for its drive's mount.
std::string DriveMountOf(uint32_t id) {
  for (const stvattach::AttachedDisk& d : stvattach::read_entries())
    if (d.id == id) return d.driveMount;
  return "";
}

// A mount on a drive's folder that no process of the drive serves
// connected, and whose connection the kernel does not say has ended, is not
// the drive's to end, whatever its entry names, even when the drive's own
// processes have ended: unplug answers as for a drive in use and init keeps
// the drive, both touching nothing, whether pidfd_getfd is refused or not,
// and the other drive or mount goes on serving. Its server may be one /proc
// does not show, and a process of the drive may name its number for a
// connection that has ended, or hold a FUSE device connected to nothing.
// Each case then puts back what it did, and the drive unplugs. The case runs
// itself again in a mount namespace of its own: a namespace another program
// makes meanwhile copies none of its mounts, which would keep a connection
// number taken.
TEST_F(AttachedDrive, AnUnplugLeavesServingWhatItsDriveDoesNotServe) {
  if (!InOwnMounts()) return RunInOwnMounts();
  MakeFat("fat");
  // A FAT file system of the user's own, mounted by hand with fusefat under
  // the name the drives' mounts have.
  const std::string image = dir_.file("other.img");
  stvtest::run_checked({"truncate", "-s", "8M", image});
  stvtest::make_fs({.image = image},
                   {.kind = stvtest::FsKind::Fat16, .files = {stvtest::File("OTHER.TXT", "other\n")}});
  const auto MountOther = [&]() -> std::string {
    const stvtest::RunResult m =
        stvtest::run({"fusefat", "-o", std::string("ro,nonempty,fsname=") + stvattach::kDriveMountSource, image,
                      Drive('C')});
    EXPECT_TRUE(m.ok()) << m.output();
    const std::vector<attachtest::Mount> mounts = attachtest::MountsUnder(Drive('C'));
    return m.ok() && !mounts.empty() ? mounts.back().device : "";
  };
  std::string other;  // the device of the mount put there by hand
  const auto ExpectOtherServing = [&] {
    const std::vector<attachtest::Mount> mounts = attachtest::MountsUnder(Drive('C'));
    ASSERT_FALSE(mounts.empty());
    EXPECT_EQ(mounts.back().device, other) << "still on top";
    EXPECT_EQ(stvtest::run({"cat", Drive('C') + "/OTHER.TXT"}).out, "other\n");
  };
  const auto UnmountOther = [&] { EXPECT_TRUE(stvtest::run({"fusermount3", "-u", Drive('C')}).ok()); };
  // Unmounts the drive `id` by hand (lazily when its tool is stopped, which
  // a look at its mount would wait for) and mounts the other on its folder
  // with the connection number the drive had; answers `id`.
  const auto MountOtherWithItsNumber = [&](uint32_t id, bool lazy) -> uint32_t {
    const std::string drive = DriveMountOf(id);
    unsigned number = 0;
    EXPECT_EQ(std::sscanf(drive.c_str(), "0:%u", &number), 1) << drive;
    EXPECT_TRUE(stvtest::run({"fusermount3", "-u", lazy ? "-z" : "-q", Drive('C')}).ok());
    // Something else on the machine may take the number meanwhile: tried again.
    EXPECT_TRUE(stvtest::wait_until(
        [&] {
          const NumbersBelow below(dir_.path(), number);
          if (!below.ready()) return false;
          other = MountOther();
          if (other == drive) return true;
          if (!other.empty()) UnmountOther();
          return false;
        },
        std::chrono::seconds(60)))
        << "no mount was given " << drive;
    return id;
  };
  std::string written;  // the entry as the attach wrote it, for a case that rewrites it
  // A program named as a mount tool that is none, and processes started to be named so.
  const std::string fakeTool = dir_.file("fusefat");
  std::filesystem::copy_file(stvtest::find_tool("sleep"), fakeTool);
  ASSERT_EQ(::chmod(fakeTool.c_str(), 0700), 0);
  Decoys decoys;
  // A server /proc does not show, put on the folder of the drive whose
  // processes ended, in place of its mount.
  const std::string scratch = dir_.file("hidden");
  ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
  std::optional<HiddenServer> hidden;
  const auto MountHidden = [&](uint32_t id, const char* mode) -> uint32_t {
    CrashDrive('C', Crash::kBoth);
    written = EntryText(id);
    EXPECT_TRUE(stvtest::run({"fusermount3", "-u", "-z", Drive('C')}).ok());
    hidden.emplace(mode, Drive('C'), scratch);
    EXPECT_TRUE(stvtest::wait_until([&] { return !attachtest::MountsUnder(Drive('C')).empty(); },
                                    std::chrono::seconds(30)))
        << "the server did not mount";
    other = attachtest::MountsUnder(Drive('C')).empty() ? "" : attachtest::MountsUnder(Drive('C')).back().device;
    EXPECT_EQ(stvtest::run({"cat", Drive('C') + "/OTHER.TXT"}).out, "other\n");
    EXPECT_TRUE(hidden->Hide()) << "/proc still shows the server";
    SetEntryField(id, kDriveMountField, other);
    return id;
  };
  const auto ExpectHiddenServing = [&] {
    ASSERT_TRUE(hidden && hidden->Show()) << "its device did not come back";
    ExpectOtherServing();
    EXPECT_TRUE(hidden->Hide());
  };
  const auto UnmountHidden = [&](uint32_t id) {
    hidden.reset();
    EXPECT_TRUE(stvtest::run({"fusermount3", "-u", "-z", Drive('C')}).ok());
    WriteEntryText(id, written);
  };
  struct Case {
    const char* what;
    // Done to the drive attached on C: as `id`; answers the id to unplug.
    std::function<uint32_t(uint32_t id)> arrange;
    std::function<void()> expectServing;
    // Puts back what `arrange` did.
    std::function<void(uint32_t id)> undo;
  };
  const Case cases[] = {
      {"the drive's entry copied under another id",
       [&](uint32_t id) -> uint32_t {
         std::filesystem::copy_file(stvattach::entry_path(id), stvattach::entry_path(id + 1));
         EXPECT_EQ(::chmod(stvattach::entry_path(id + 1).c_str(), 0600), 0);
         return id + 1;
       },
       [&] { ExpectFilesEqual(Drive('C')); },
       [&](uint32_t id) { stvattach::remove_entry(id + 1); }},
      {"the drive unmounted by hand and another FUSE mount given its connection number",
       [&](uint32_t id) -> uint32_t { return MountOtherWithItsNumber(id, false); }, ExpectOtherServing,
       [&](uint32_t) { UnmountOther(); }},
      {"the drive's helper and mount tool killed, then the drive unmounted by hand and another FUSE mount given "
       "its connection number",
       [&](uint32_t id) -> uint32_t {
         CrashDrive('C', Crash::kBoth);
         return MountOtherWithItsNumber(id, false);
       },
       ExpectOtherServing, [&](uint32_t) { UnmountOther(); }},
      {"another FUSE mount put over the drive, its entry naming that mount's device",
       [&](uint32_t id) -> uint32_t {
         other = MountOther();
         SetEntryField(id, kDriveMountField, other);
         return id;
       },
       ExpectOtherServing,
       [&](uint32_t id) {
         UnmountOther();
         const std::vector<attachtest::Mount> drive = attachtest::MountsUnder(Drive('C'));
         ASSERT_EQ(drive.size(), 1u);
         SetEntryField(id, kDriveMountField, drive[0].device);
       }},
      {"the drive's mount tool stopped, then the drive unmounted by hand and another FUSE mount given its "
       "connection number, which the stopped tool still names",
       [&](uint32_t id) -> uint32_t {
         const pid_t tool = ServerOf(runtime_, false);
         EXPECT_NE(tool, 0);
         EXPECT_EQ(::kill(tool, SIGSTOP), 0);
         EXPECT_TRUE(stvtest::wait_until([&] { return ProcessState(tool) == 'T'; }, std::chrono::seconds(30)));
         return MountOtherWithItsNumber(id, true);
       },
       ExpectOtherServing, [&](uint32_t) { UnmountOther(); }},
      {"the drive's helper killed, another FUSE mount put over the drive, and its entry naming that mount's "
       "device and, as its server, a fusefat that reads the partition file and holds a FUSE device connected to "
       "nothing",
       [&](uint32_t id) -> uint32_t {
         written = EntryText(id);
         const pid_t decoy = decoys.start({stvtest::find_tool("sh"), "-c", "exec 3<\"$1\" 4<>/dev/fuse && exec \"$2\" 600",
                                           "sh", stvattach::partition_file(id), fakeTool});
         EXPECT_NE(decoy, 0);
         EXPECT_TRUE(stvtest::wait_until(
             [&] {
               return stvattach::read_proc_file("/proc/" + std::to_string(decoy) + "/comm") == "fusefat\n" &&
                      HoldsFuseDevice(decoy);
             },
             std::chrono::seconds(10)));
         CrashDrive('C', Crash::kHelper);
         other = MountOther();
         SetEntryField(id, kDriveMountField, other);
         NameInEntry(id, EntryField::kServer, decoy);
         return id;
       },
       ExpectOtherServing,
       [&](uint32_t id) {
         UnmountOther();
         WriteEntryText(id, written);
       }},
      {"the drive's processes ended, its mount taken away by hand, and a FUSE server mounted there whose device is "
       "only in flight, in a message to itself",
       [&](uint32_t id) { return MountHidden(id, "in-flight"); }, ExpectHiddenServing, UnmountHidden},
      {"the drive's processes ended, its mount taken away by hand, and a FUSE server mounted there whose first "
       "thread has ended",
       [&](uint32_t id) { return MountHidden(id, "leader-ended"); }, ExpectHiddenServing, UnmountHidden},
      {"the drive's processes ended, its mount taken away by hand, and a FUSE server mounted there that holds a "
       "folder whose path is longer than a link can name",
       [&](uint32_t id) { return MountHidden(id, "long-path"); }, ExpectHiddenServing, UnmountHidden},
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(UseRuntime("run-" + std::to_string(++run)));
    const uint32_t id = PlugOk("fat", 'C');
    ASSERT_EQ(id, 1u);
    const uint32_t unplugged = c.arrange(id);
    ExpectLeftAsItIs(unplugged, runtime_, c.expectServing);
    c.undo(id);
    EXPECT_EQ(vbUnPlug(id), VB_OK);
    ExpectNothingLeft();
    TakeDown();
  }
}

// Where the kernel cannot be asked whether a connection has ended (no FUSE
// control file system to be had), a drive whose processes ended cannot be
// told from one whose mounts another process serves: unplug and init leave
// it as it is. Once the control file system is there again, it unplugs. The
// case runs itself again in a mount namespace of its own, where the control
// file system's folder is a file, on which nothing can be mounted.
TEST_F(AttachedDrive, ADriveWhoseConnectionsCannotBeToldStays) {
  if (!InOwnMounts()) return RunInOwnMounts();
  MakeFat("fat");
  const uint32_t id = PlugOk("fat", 'C');
  ASSERT_EQ(id, 1u);
  ASSERT_NO_FATAL_FAILURE(CrashDrive('C', Crash::kBoth));
  const std::string fuse = "/sys/fs/fuse";
  ASSERT_EQ(stvtest::MountTmpfs(fuse), 0) << std::strerror(errno);
  std::ofstream(fuse + "/connections") << "";
  ExpectLeftAsItIs(id, runtime_);
  ASSERT_EQ(::umount2(fuse.c_str(), MNT_DETACH), 0) << std::strerror(errno);
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  ExpectNothingLeft();
}

// A FUSE server in a pid namespace the caller cannot see into serves a
// mount on the folder of a drive whose processes ended, put there from
// outside: the runtime folder is a shared peer of the folder outside, and
// the mount reaches it by propagation. Unplug and init from inside leave the
// drive as it is, and the server serves on. The case runs itself again in a
// mount namespace of its own where its folder is shared, and once more from
// there in a pid namespace of its own that shares those mounts: that run
// attaches the drive, ends its processes, takes its mount away and asks for
// the server, which the run outside mounts where it asks.
TEST_F(AttachedDrive, AServerOutOfSightInAnotherPidNamespaceKeepsTheDrive) {
  if (!InOwnMounts()) return RunInOwnMounts();
  const char* outside = std::getenv("STVATTACH_TEST_ASK_OUTSIDE");
  if (outside == nullptr) {
    ASSERT_EQ(stvtest::BindMount(dir_.path(), dir_.path()), 0) << std::strerror(errno);
    ASSERT_EQ(::mount(nullptr, dir_.path().c_str(), nullptr, MS_SHARED, nullptr), 0) << std::strerror(errno);
    const std::string image = dir_.file("other.img"), request = dir_.file("request");
    stvtest::run_checked({"truncate", "-s", "8M", image});
    stvtest::make_fs({.image = image},
                     {.kind = stvtest::FsKind::Fat16, .files = {stvtest::File("OTHER.TXT", "other\n")}});
    std::future<stvtest::RunResult> inside = std::async(std::launch::async, [&] {
      return RunThisCaseIn({"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "--propagation", "unchanged"},
                           {{"STVATTACH_TEST_ASK_OUTSIDE", request}});
    });
    // The folder it asks for, once.
    std::string folder;
    stvtest::wait_until(
        [&] {
          folder = stvattach::read_proc_file(request);
          return !folder.empty() || inside.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        },
        std::chrono::minutes(5));
    if (!folder.empty()) {
      const stvtest::RunResult m = stvtest::run(
          {"fusefat", "-o", std::string("ro,nonempty,fsname=") + stvattach::kDriveMountSource, image, folder});
      EXPECT_TRUE(m.ok()) << m.output();
    }
    const stvtest::RunResult inner = inside.get();
    EXPECT_FALSE(folder.empty()) << "the run inside asked for no server";
    EXPECT_NE(inner.out.find("the drive stayed beside a server out of sight\n"), std::string::npos) << inner.output();
    return;
  }
  MakeFat("fat");
  const uint32_t id = PlugOk("fat", 'C');
  ASSERT_EQ(id, 1u);
  ASSERT_NO_FATAL_FAILURE(CrashDrive('C', Crash::kBoth));
  const std::string written = EntryText(id);
  ASSERT_TRUE(stvtest::run({"fusermount3", "-u", "-z", Drive('C')}).ok());
  {
    const std::string asking = std::string(outside) + ".new";
    std::ofstream(asking) << Drive('C');
    ASSERT_EQ(::rename(asking.c_str(), outside), 0);
  }
  ASSERT_TRUE(stvtest::wait_until([&] { return !attachtest::MountsUnder(Drive('C')).empty(); },
                                  std::chrono::minutes(2)))
      << "no server was put on the drive's folder";
  const std::string other = attachtest::MountsUnder(Drive('C')).back().device;
  for (const attachtest::AttachProcess& p : attachtest::AttachProcesses(dir_.path(), true))
    EXPECT_NE(p.name, "fusefat") << "the server shows here";
  SetEntryField(id, kDriveMountField, other);
  ExpectLeftAsItIs(id, runtime_, [&] {
    EXPECT_EQ(attachtest::MountsUnder(Drive('C')).back().device, other) << "still on top";
    EXPECT_EQ(stvtest::run({"cat", Drive('C') + "/OTHER.TXT"}).out, "other\n");
  });
  if (!HasFailure()) std::printf("the drive stayed beside a server out of sight\n");
  EXPECT_TRUE(stvtest::run({"fusermount3", "-u", Drive('C')}).ok());
  WriteEntryText(id, written);
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  ExpectNothingLeft();
}

// A FUSE device whose connection has ended serves nothing, though the
// kernel names it: a server that holds on after its file system went (a
// fusefat mounted by hand, stopped, its mount taken away) names a number the
// next file system may be given, and a device opened and connected to
// nothing names none. A drive whose partition file was given that number
// and whose helper was killed unplugs while both are held. The case runs
// itself again in a mount namespace of its own, where no namespace made
// meanwhile keeps the number taken.
TEST_F(AttachedDrive, AFuseDeviceWhoseConnectionEndedServesNothing) {
  if (!InOwnMounts()) return RunInOwnMounts();
  MakeFat("fat");
  const std::string image = dir_.file("other.img"), folder = dir_.file("other");
  stvtest::run_checked({"truncate", "-s", "8M", image});
  stvtest::make_fs({.image = image}, {.kind = stvtest::FsKind::Fat16});
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const stvtest::RunResult mounted = stvtest::run({"fusefat", "-o", "ro", image, folder});
  ASSERT_TRUE(mounted.ok()) << mounted.output();
  const std::vector<attachtest::Mount> other = attachtest::MountsUnder(folder);
  ASSERT_EQ(other.size(), 1u);
  unsigned number = 0;
  ASSERT_EQ(std::sscanf(other[0].device.c_str(), "0:%u", &number), 1) << other[0].device;
  const pid_t holder = ServerOf(runtime_, false);
  ASSERT_NE(holder, 0);
  ASSERT_EQ(::kill(holder, SIGSTOP), 0);
  ASSERT_TRUE(stvtest::wait_until([&] { return ProcessState(holder) == 'T'; }, std::chrono::seconds(30)));
  ASSERT_TRUE(stvtest::run({"fusermount3", "-u", "-z", folder}).ok());

  // Something else on the machine may take the number meanwhile: tried again.
  uint32_t id = 0;
  ASSERT_TRUE(stvtest::wait_until(
      [&] {
        const NumbersBelow below(dir_.path(), number);
        Record r = MakeRecord("fat", 'C');
        if (!below.ready() || Plug(r, &id) != VB_OK) return false;
        const std::vector<stvattach::AttachedDisk> disks = stvattach::read_entries();
        if (disks.size() == 1 && disks[0].fileMount == "0:" + std::to_string(number)) return true;
        vbUnPlug(id);
        return false;
      },
      std::chrono::seconds(60)))
      << "no partition file was given " << number;
  ASSERT_NO_FATAL_FAILURE(CrashDrive('C', Crash::kHelper));
  const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  ASSERT_GE(device, 0) << std::strerror(errno);
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  ::close(device);
  ExpectNothingLeft();
}

// Where a later start of the program may run: a namespace of its own of a
// kind a sandbox, a service or a container start makes, or a seccomp profile
// that refuses pidfd_open (a container's answers EPERM, a kernel before 5.3
// knows no such call) or pidfd_getfd (which a container may refuse without
// CAP_SYS_PTRACE): the drives' own FUSE devices then cannot be polled.
struct Elsewhere {
  const char* name;
  std::vector<std::string> start;  // the command that starts it there, none for as it is
  long refusedCall = 0;            // a system call refused there, 0 for none
  int refusedError = 0;            // and what it answers
};

void PrintTo(const Elsewhere& e, std::ostream* os) { *os << e.name; }

class AttachedDriveElsewhere : public AttachedDrive, public ::testing::WithParamInterface<Elsewhere> {};

// Init run from elsewhere cannot check the drives' processes: it leaves both
// drives attached, readable and listed, signalling nothing, and an unplug
// from there takes neither and says so. An ordinary init afterwards keeps
// them too. The case runs itself again there, to make those calls on the
// same runtime folder.
TEST_P(AttachedDriveElsewhere, InitKeepsTheDrivesItCannotCheck) {
  if (const char* runtime = std::getenv("STVATTACH_TEST_ELSEWHERE")) {
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    if (GetParam().refusedCall != 0) {
      ASSERT_TRUE(RefuseCall(GetParam().refusedCall, GetParam().refusedError)) << std::strerror(errno);
    }
    ExplorerInitRecord record{};
    record.size = sizeof record;
    std::printf("init %u\n", static_cast<unsigned>(vbInit(&record)));
    for (const uint32_t id : {1u, 2u}) std::printf("unplug %u: %u\n", id, static_cast<unsigned>(vbUnPlug(id)));
    return;
  }
  if (!GetParam().start.empty() && ::getuid() != 0) GTEST_SKIP() << "namespaces of its own need root";
  const std::vector<pid_t> processes = AttachSAndT();
  ASSERT_EQ(processes.size(), 4u) << "two helpers and their servers";

  const stvtest::RunResult inner = RunThisCaseIn(GetParam().start, {{"STVATTACH_TEST_ELSEWHERE", runtime_}});
  EXPECT_NE(inner.out.find("init 0\n"), std::string::npos) << inner.output();
  const std::string refused = std::to_string(VB_ERROR_ACCESS_DENIED);
  EXPECT_NE(inner.out.find("unplug 1: " + refused + "\nunplug 2: " + refused + "\n"), std::string::npos)
      << inner.output();
  ExpectSAndTKeptThenUnplugged(processes);
}

INSTANTIATE_TEST_SUITE_P(Namespaces, AttachedDriveElsewhere,
                         ::testing::Values(Elsewhere{"MountNamespace", {"unshare", "-m"}},
                                           Elsewhere{"PidNamespaceWithItsProc", {"unshare", "-p", "-f", "--mount-proc"}},
                                           Elsewhere{"PidNamespace", {"unshare", "-p", "-f"}},
                                           Elsewhere{"RootUserNamespace", {"unshare", "-U", "-r"}},
                                           Elsewhere{"SeccompRefusingPidfdOpen", {}, SYS_pidfd_open, EPERM},
                                           Elsewhere{"KernelWithoutPidfdOpen", {}, SYS_pidfd_open, ENOSYS},
                                           Elsewhere{"SeccompRefusingPidfdGetfd", {}, SYS_pidfd_getfd, EPERM}),
                         [](const ::testing::TestParamInfo<Elsewhere>& p) { return std::string(p.param.name); });

// A /proc of another pid namespace names the drives' processes by other
// pids, even seen from the pid and mount namespaces they were recorded in
// (a start through `unshare --pid --fork` without a /proc of its own): init
// keeps both drives and unplug takes neither. The case runs itself again in
// a pid and a mount namespace of its own, attaches with that namespace's
// /proc, and makes those calls with the /proc beneath it uncovered.
TEST_F(AttachedDrive, AProcOfAnotherPidNamespaceJudgesNoDrive) {
  if (std::getenv("STVATTACH_TEST_OWN_PID_NAMESPACE") == nullptr) {
    if (::getuid() != 0) GTEST_SKIP() << "a pid namespace of its own needs root";
    const stvtest::RunResult inner = RunThisCaseIn({"unshare", "--pid", "--fork", "--mount", "--propagation", "private"},
                                                   {{"STVATTACH_TEST_OWN_PID_NAMESPACE", "1"}});
    EXPECT_NE(inner.out.find("init 0, unplug 5 and 5 with the /proc around\n"), std::string::npos) << inner.output();
    return;
  }
  ASSERT_EQ(::getpid(), 1);
  // This namespace's /proc on top, unless uncovered; it goes back on at the
  // end, for the clean-up.
  struct OwnProc {
    bool on = false;
    void Put() { on = ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0; }
    void Uncover() { on = ::umount2("/proc", MNT_DETACH) != 0; }
    ~OwnProc() {
      if (!on) Put();
    }
  } proc;
  proc.Put();
  ASSERT_TRUE(proc.on) << std::strerror(errno);
  const std::vector<pid_t> processes = AttachSAndT();
  ASSERT_EQ(processes.size(), 4u) << "two helpers and their servers";

  proc.Uncover();
  ASSERT_FALSE(proc.on) << std::strerror(errno);
  ASSERT_NE(std::atoi(stvattach::read_proc_file("/proc/self/stat").c_str()), 1) << "the /proc of the namespace around";
  ExplorerInitRecord record{};
  record.size = sizeof record;
  const uint32_t init = vbInit(&record), first = vbUnPlug(1), second = vbUnPlug(2);
  proc.Put();
  ASSERT_TRUE(proc.on) << std::strerror(errno);
  EXPECT_EQ(init, VB_OK);
  EXPECT_EQ(first, VB_ERROR_ACCESS_DENIED);
  EXPECT_EQ(second, VB_ERROR_ACCESS_DENIED);
  std::printf("init %u, unplug %u and %u with the /proc around\n", init, first, second);
  ExpectSAndTKeptThenUnplugged(processes);
}

// A runtime folder reached through a bind mount of another folder: the
// helper holds the state folder through that mount, as every call reaches
// it, though the same folder shows through another mount too. The drives
// are judged as anywhere else: one whose server died goes at the next init,
// and a live one unplugs. The case runs itself again in a mount namespace of
// its own.
TEST_F(AttachedDrive, ARuntimeFolderReachedThroughABindMountIsStillTheDrives) {
  if (!InOwnMounts()) return RunInOwnMounts();
  const std::string real = dir_.file("real");
  runtime_ = dir_.file("bound");
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
  ASSERT_EQ(stvtest::BindMount(real, runtime_), 0);
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  ExplorerInitRecord record{};
  record.size = sizeof record;
  ASSERT_EQ(vbInit(&record), VB_OK);
  MakeFat32("fat32");
  MakeNtfs("ntfs");
  const uint32_t fat = PlugOk("fat32", 'S'), ntfs = PlugOk("ntfs", 'T');
  ASSERT_NE(fat, 0u);
  ASSERT_NE(ntfs, 0u);
  EXPECT_EQ(stvattach::places_of(stvattach::state_folder()).size(), 2u) << "the state shows at both folders";
  const pid_t server = ServerOf(runtime_, true);
  ASSERT_NE(server, 0);
  ASSERT_EQ(::kill(server, SIGKILL), 0);
  ASSERT_TRUE(stvtest::wait_until([&] { return Ended(server); }, std::chrono::seconds(30)));

  EXPECT_EQ(vbInit(&record), VB_OK);
  const std::vector<stvattach::AttachedDisk> left = stvattach::read_entries();
  ASSERT_EQ(left.size(), 1u) << "the drive whose server died stayed";
  EXPECT_EQ(left[0].id, fat);
  EXPECT_TRUE(attachtest::MountsUnder(Drive('T')).empty());
  ExpectFilesEqual(Drive('S'));
  EXPECT_EQ(vbUnPlug(fat), VB_OK);
  EXPECT_TRUE(attachtest::HelpersOf(runtime_).empty());
  ASSERT_EQ(::umount2(runtime_.c_str(), 0), 0) << "a mount stayed below the bind mount: " << std::strerror(errno);
  runtime_ = real;
  ::setenv("XDG_RUNTIME_DIR", real.c_str(), 1);
  ExpectNothingLeft();
}

// The runtime folder bind-mounted elsewhere after the attach, and reached
// there: the helper holds the state folder through the mount it was
// attached by, which cannot be told from another folder from there. Init
// from there keeps the drive as it is, an unplug from there leaves it (5),
// and from where it was attached it unplugs. The case runs itself again in
// a mount namespace of its own.
TEST_F(AttachedDrive, ARuntimeFolderBoundElsewhereAfterTheAttachKeepsItsDrive) {
  if (!InOwnMounts()) return RunInOwnMounts();
  MakeFat("fat");
  const uint32_t id = PlugOk("fat", 'C');
  ASSERT_EQ(id, 1u);
  const std::vector<pid_t> processes = AttachPids(runtime_);
  ASSERT_EQ(processes.size(), 2u) << "the helper and its server";
  const std::string attached = runtime_, bound = dir_.file("bound");
  ASSERT_EQ(::mkdir(bound.c_str(), 0700), 0);
  ASSERT_EQ(stvtest::BindMount(attached, bound), 0);

  ::setenv("XDG_RUNTIME_DIR", bound.c_str(), 1);
  ExplorerInitRecord record{};
  record.size = sizeof record;
  EXPECT_EQ(vbInit(&record), VB_OK);
  EXPECT_EQ(stvattach::read_entries().size(), 1u) << "init took the live drive for a dead one";
  EXPECT_EQ(vbUnPlug(id), VB_ERROR_ACCESS_DENIED) << "it cannot be checked from there";
  EXPECT_EQ(stvattach::read_entries().size(), 1u) << "unplug took a drive it cannot check";

  ::setenv("XDG_RUNTIME_DIR", attached.c_str(), 1);
  EXPECT_EQ(AttachPids(attached), processes) << "a process of the drive ended";
  ExpectFilesEqual(Drive('C'));
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  ASSERT_EQ(::umount2(bound.c_str(), 0), 0) << std::strerror(errno);
  ExpectNothingLeft();
}

TEST_F(AttachedDrive, DamagedArchivesMountNothing) {
  struct Case {
    const char* what;
    void (*damage)(const std::string& volume);
  };
  const Case cases[] = {
      {"truncated", [](const std::string& v) { ASSERT_EQ(::truncate(v.c_str(), 200000), 0); }},
      {"one bit flipped in a chunk",
       [](const std::string& v) {
         Bytes b = drvtest::ReadHost(v);
         b[b.size() / 2] ^= 0x10;
         drvtest::WriteHost(v, b);
       }},
  };
  for (const Case& c : cases) {
    MakeFat("fat");
    c.damage(archives_ + "/fat.vkz");
    Record r = MakeRecord("fat", 'C');
    uint32_t id = 0;
    EXPECT_EQ(Plug(r, &id), VB_ERROR_INVALID_DATA) << c.what;
    ExpectNothingLeft();
  }
  Record missing = MakeRecord("none", 'C');
  uint32_t id = 0;
  EXPECT_EQ(Plug(missing, &id), VB_ERROR_INVALID_DATA) << "no archive";
  ExpectNothingLeft();
}

// The archive's file is cut short under the attached drive (an unlinked file
// stays readable through the helper's open handle, so cutting it is what
// takes its data away here). The served file answers EIO; fusefat passes a
// failed read on as EPERM.
TEST_F(AttachedDrive, AVolumeGoneWhileAttachedFailsOnlyTheReadsThatNeedIt) {
  MakeFat("fat");
  const uint32_t id = PlugOk("fat", 'C');
  ASSERT_EQ(stvtest::run({"cat", Drive('C') + "/README.TXT"}).out, "attached\n");
  ASSERT_EQ(::truncate((archives_ + "/fat.vkz").c_str(), 0), 0);
  std::vector<char> buffer(1 << 20);
  const int fd = ::open((Drive('C') + "/DATA/BIG.BIN").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ssize_t n = 0;
  do n = ::read(fd, buffer.data(), buffer.size());
  while (n > 0);
  EXPECT_EQ(n, -1) << "a file of the drive whose data is gone";
  ::close(fd);
  const int file = ::open(stvattach::partition_file(id).c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  do n = ::read(file, buffer.data(), buffer.size());
  while (n > 0);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(errno, EIO) << "the served partition";
  ::close(file);
  EXPECT_EQ(attachtest::HelpersOf(runtime_).size(), 1u) << "the helper lives on";
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  ExpectNothingLeft();
}

TEST_F(AttachedDrive, AProtectedArchiveAttachesWithItsPasswordOnly) {
  MakeFat("locked", "s3cret pass");
  for (const std::optional<std::string>& wrong : {std::optional<std::string>{}, std::optional<std::string>{""},
                                                   std::optional<std::string>{"s3cret"}}) {
    Record r = MakeRecord("locked", 'C', wrong);
    uint32_t id = 0;
    EXPECT_EQ(Plug(r, &id), VB_ERROR_INVALID_PASSWORD) << (wrong ? *wrong : "no password field");
    ExpectNothingLeft();
  }
  const uint32_t id = PlugOk("locked", 'C', "s3cret pass");
  EXPECT_EQ(stvtest::run({"cat", Drive('C') + "/README.TXT"}).out, "attached\n");
  for (pid_t helper : attachtest::HelpersOf(runtime_)) {
    std::ifstream cmdline("/proc/" + std::to_string(helper) + "/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(cmdline)), {});
    EXPECT_EQ(all.find("s3cret"), std::string::npos) << "the password is not in the arguments";
    std::ifstream environ("/proc/" + std::to_string(helper) + "/environ", std::ios::binary);
    const std::string vars((std::istreambuf_iterator<char>(environ)), {});
    EXPECT_EQ(vars.find("s3cret"), std::string::npos) << "nor in the environment";
  }
  EXPECT_EQ(vbUnPlug(id), VB_OK);
  ExpectNothingLeft();
}

// A comma in the runtime folder's path is part of a name: no mount reads it as
// an option, and the drives attach and go as any others.
TEST_F(AttachedDrive, ACommaInTheRuntimePathInjectsNoOption) {
  ASSERT_NO_FATAL_FAILURE(UseRuntime("x,allow_other,y"));
  MakeFat("fat");
  MakeNtfs("ntfs");
  const uint32_t fat = PlugOk("fat", 'C'), ntfs = PlugOk("ntfs", 'E');
  const std::vector<attachtest::Mount> mounts = attachtest::MountsUnder(dir_.path());
  EXPECT_EQ(mounts.size(), 4u) << "two drives and their files";
  attachtest::ExpectForTheUserAlone(mounts);
  for (char letter : {'C', 'E'}) ExpectFilesEqual(Drive(letter));
  EXPECT_EQ(vbUnPlug(ntfs), VB_OK);
  EXPECT_EQ(vbUnPlug(fat), VB_OK);
  ExpectNothingLeft();
}

// The helper mounts on the folders it holds. The state folder swapped for a
// link once the partition file is mounted (the helper waits there for the
// test) moves no mount into the link's tree: the drive is mounted where the
// folder went, from the archive.
TEST_F(AttachedDrive, ASwappedStateFolderNeverMovesTheDrive) {
  const std::string pause = dir_.file("pause");
  ASSERT_EQ(::mkfifo(pause.c_str(), 0600), 0);
  ::setenv("STVATTACH_TEST_PAUSE", pause.c_str(), 1);
  struct Unset {
    ~Unset() { ::unsetenv("STVATTACH_TEST_PAUSE"); }
  } unset;
  for (const bool ntfs : {false, true}) {
    SCOPED_TRACE(ntfs ? "NTFS" : "FAT");
    const std::string kind = ntfs ? "ntfs" : "fat";
    ASSERT_NO_FATAL_FAILURE(UseRuntime("run-" + kind));
    ntfs ? MakeNtfs(kind) : MakeFat(kind);
    // The link's tree, with a file system of its own where the partition file would be.
    const std::string elsewhere = dir_.file("elsewhere-" + kind), image = elsewhere + "/attach/files/1/partition";
    stvtest::run_checked({"mkdir", "-p", elsewhere + "/attach/drives/E", elsewhere + "/attach/files/1"});
    stvtest::run_checked({"truncate", "-s", "16M", image});
    stvtest::run_checked(ntfs ? std::vector<std::string>{"mkntfs", "-F", "-Q", image}
                              : std::vector<std::string>{"mkfs.fat", image});

    const std::string stavemark = runtime_ + "/stavemark", moved = runtime_ + "/stavemark.old";
    Record r = MakeRecord(kind, 'E');
    uint32_t id = 0, answer = 0xFFFF;
    std::atomic<bool> done{false};
    std::thread plug([&] {
      answer = Plug(r, &id);
      done = true;
    });
    // The helper opens the pause for reading once the partition file is mounted.
    int writer = -1;
    stvtest::wait_until(
        [&] {
          writer = ::open(pause.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          return writer >= 0 || done;
        },
        std::chrono::minutes(3));
    if (writer >= 0) {
      EXPECT_EQ(attachtest::MountsUnder(stavemark + "/attach/files").size(), 1u) << "the partition file is mounted";
      EXPECT_EQ(::rename(stavemark.c_str(), moved.c_str()), 0);
      EXPECT_EQ(::symlink(elsewhere.c_str(), stavemark.c_str()), 0);
      ::close(writer);
    }
    plug.join();
    ASSERT_GE(writer, 0) << "the helper never paused";
    EXPECT_TRUE(attachtest::MountsUnder(elsewhere).empty()) << "a mount went into the link's tree";
    EXPECT_EQ(answer, VB_OK);
    EXPECT_EQ(attachtest::MountsUnder(moved + "/attach/drives/E").size(), 1u);
    ExpectFilesEqual(moved + "/attach/drives/E");
    TakeDown();
  }
}

// Attaching needs no root: FAT32 and NTFS archives attach for a plain user
// (whose ntfs-3g is set-uid root on Debian), every file equal. Run as root,
// the case runs itself again as nobody, in a mount namespace of its own where
// nobody may open /dev/fuse. Nobody may not enter the folders above the build
// tree or this case's folder (a clone in a home folder of mode 0700, a
// private TMPDIR): that run sees this case's folder as its /tmp and runs
// copies there of the program, the helper beside it (where the calls look
// first) and the leak checker's suppressions.
TEST_F(AttachedDrive, FatAndNtfsAttachForAUserWhoIsNotRoot) {
  if (::getuid() == 0) {
    constexpr uid_t kNobody = 65534;
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    const std::string name = std::filesystem::path(std::string(self, n)).filename().string();
    // Open to all as a /tmp is: the tools nobody runs make their files there.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
    ASSERT_EQ(::mkdir(dir_.file("bin").c_str(), 0755), 0);
    std::vector<std::pair<std::string, std::string>> copies = {{std::string(self, n), "bin/" + name},
                                                                {STVATTACH_HELPER, "bin/stvattach-serve"}};
    std::string leaks = std::getenv("LSAN_OPTIONS") ? std::getenv("LSAN_OPTIONS") : "";
    if (const size_t at = leaks.find("suppressions="); at != std::string::npos) {
      const size_t from = at + 13, end = leaks.find(':', from);
      copies.push_back({leaks.substr(from, end - from), "bin/lsan.supp"});
      leaks.replace(from, end == std::string::npos ? std::string::npos : end - from, "/tmp/bin/lsan.supp");
    }
    for (const auto& [from, to] : copies) {
      std::error_code ec;
      ASSERT_TRUE(std::filesystem::copy_file(from, dir_.file(to), ec)) << from << ": " << ec.message();
      ASSERT_EQ(::chmod(dir_.file(to).c_str(), 0755), 0) << to;
    }
    ASSERT_EQ(::mkdir(dir_.file("nobody").c_str(), 0700), 0);
    ASSERT_EQ(::chown(dir_.file("nobody").c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::mkdir(dir_.file("dev").c_str(), 0755), 0);
    // Only this namespace sees the open /dev/fuse and the other /tmp; they go with the namespace.
    const std::string script =
        "mount -t tmpfs -o size=16k,mode=755 stvtest \"$0/dev\" && mknod -m 666 \"$0/dev/fuse\" c 10 229 && "
        "mount --bind \"$0/dev/fuse\" /dev/fuse && mount --bind \"$0\" /tmp && cd /tmp/bin && "
        "exec setpriv --reuid=65534 --regid=65534 --clear-groups \"$@\"";
    const stvtest::RunResult inner = stvtest::run(
        {"unshare", "-m", "--propagation", "private", "sh", "-c", script, dir_.path(), "/tmp/bin/" + name,
         "--gtest_filter=AttachedDrive.FatAndNtfsAttachForAUserWhoIsNotRoot"},
        {.env = {{"TMPDIR", "/tmp/nobody"}, {"HOME", "/tmp/nobody"}, {"STAVEMARK_HOME", "/tmp/nobody/settings"},
                 {"LSAN_OPTIONS", leaks}}});
    EXPECT_TRUE(inner.ok()) << inner.output();
    EXPECT_NE(inner.out.find("attaching as user 65534\n"), std::string::npos) << inner.output();
    EXPECT_NE(inner.out.find("[  PASSED  ] 1 test"), std::string::npos) << inner.output();
    return;
  }
  std::printf("attaching as user %u\n", static_cast<unsigned>(::getuid()));
  MakeFat32("fat32");
  MakeNtfs("ntfs");
  const uint32_t fat = PlugOk("fat32", 'C'), ntfs = PlugOk("ntfs", 'E');
  attachtest::ExpectForTheUserAlone(attachtest::MountsUnder(dir_.path()));
  for (char letter : {'C', 'E'}) ExpectFilesEqual(Drive(letter));
  EXPECT_EQ(vbUnPlug(ntfs), VB_OK);
  EXPECT_EQ(vbUnPlug(fat), VB_OK);
  ExpectNothingLeft();
}

}  // namespace
