// Folders held through no-follow descriptors: links, swaps, mounts, holds and the host's own folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/win32/held_folder.h"
#include "platform/win32/win32.h"
#include "tests/support/private_mounts.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using win32::ChildState;
using win32::HeldFolder;

// Missing parent folders are made first, so a test builds its tree just by naming the files in it.
// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the next line runs.
void Spit(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// symlink_status looks at the last name itself and not at what it points to, so a link counts as
// there even when its target is gone. The removal tests need that to tell a removed link from a
// removed target.
bool There(const std::string& path) { return fs::exists(fs::symlink_status(path)); }

// Open takes a Windows path, so the host path is converted first. On failure the pointer is null
// and the reason is left in GetLastError, which the tests read right afterwards.
std::unique_ptr<HeldFolder> Hold(const std::string& host) { return HeldFolder::Open(win32::HostToWindows(host)); }

TEST(HeldFolder, LastNameMustBeAFolderNotALink) {
  stvtest::TempDir dir;
  // The temporary folder may itself be reached through a link. Resolving it here lets host(),
  // which is compared as a string, match the paths built from this one.
  const std::string real = fs::canonical(dir.path()).string();
  fs::create_directories(real + "/real/product");
  Spit(real + "/file", "x");
  fs::create_directory_symlink(real + "/real", real + "/above");  // a link above the last name is followed
  fs::create_directory_symlink(real + "/real/product", real + "/product-link");
  struct Case {
    const char* name;
    std::string path;
    bool held;
    // Compared only in rows where nothing is held; the 0 in the others is a filler.
    DWORD error;
  } cases[] = {
      {"folder", real + "/real/product", true, 0},
      {"link above the last name", real + "/above/product", true, 0},
      {"link as the last name", real + "/product-link", false, ERROR_ACCESS_DENIED},
      {"file", real + "/file", false, ERROR_DIRECTORY_INVALID},
      {"missing", real + "/real/none", false, ERROR_FILE_NOT_FOUND},
      {"missing above", real + "/none/product", false, ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HeldFolder> held = Hold(c.path);
    ASSERT_EQ(held != nullptr, c.held);
    if (held) {
      EXPECT_EQ(held->host(), real + "/real/product") << "resolved once, no link left in it";
    } else {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
}

TEST(HeldFolder, WorksOnTheFolderItHoldsWhenItsNameIsSwappedForALink) {
  stvtest::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  // Both files bear the same name but hold different bytes. A removal that went by path instead of
  // by the held folder would hit the sentinel's copy and be noticed.
  Spit(root + "/product/stvmark.exe", "product");
  Spit(root + "/sentinel/stvmark.exe", "sentinel");
  std::unique_ptr<HeldFolder> held = Hold(root + "/product");
  ASSERT_TRUE(held);
  // The checked folder moves away and a link to the sentinel takes its name.
  fs::rename(root + "/product", root + "/moved");
  fs::create_directory_symlink(root + "/sentinel", root + "/product");
  // By now the path "product" leads to the sentinel, while the held folder lies at "moved". The
  // removal has to land in "moved", which the next two checks tell apart.
  EXPECT_EQ(held->removeEntry("stvmark.exe"), win32::Removal::kRemoved);
  EXPECT_FALSE(There(root + "/moved/stvmark.exe"));
  EXPECT_EQ(Slurp(root + "/sentinel/stvmark.exe"), "sentinel");
  // Its name no longer names it: removing it by that name is refused.
  EXPECT_EQ(held->removeSelf(), win32::Removal::kRefused);
  // A refusal leaves both names in place: the folder under its new name and the link that took the
  // old one.
  EXPECT_TRUE(There(root + "/moved"));
  EXPECT_TRUE(There(root + "/product"));
}

TEST(HeldFolder, EntriesGoAsThemselvesNeverThroughALink) {
  stvtest::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  Spit(root + "/sentinel.txt", "sentinel");
  Spit(root + "/sentinel-folder/inside.txt", "sentinel");
  Spit(root + "/product/plain.txt", "x");
  fs::create_symlink(root + "/sentinel.txt", root + "/product/file-link");
  fs::create_directory_symlink(root + "/sentinel-folder", root + "/product/folder-link");
  fs::create_directory(root + "/product/sub");
  std::unique_ptr<HeldFolder> held = Hold(root + "/product");
  ASSERT_TRUE(held);

  std::vector<std::string> listed;
  for (const win32::FolderEntry& e : held->entries())
    listed.push_back(e.name + (e.kind == win32::EntryKind::kLink     ? " link"
                               : e.kind == win32::EntryKind::kFolder ? " folder"
                                                                     : " file"));
  // Listing order depends on the file system, so the names are sorted before they are compared
  // with a fixed list.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"file-link link", "folder-link link", "plain.txt file", "sub folder"}));

  struct Case {
    const char* name;
    win32::Removal result;
    // Whether the name is absent after the call, not whether the call removed it: "none" was never
    // there, so it is true as well. The value for ".." is not looked at.
    bool gone;
  } cases[] = {{"plain.txt", win32::Removal::kRemoved, true},     {"file-link", win32::Removal::kRemoved, true},
               {"folder-link", win32::Removal::kRemoved, true},   {"sub", win32::Removal::kRefused, false},
               {"none", win32::Removal::kMissing, true},          {"..", win32::Removal::kFailed, false}};
  // The rows share one folder and the removals add up, so a name may be removed in one row only.
  // "sub" is empty and refused all the same: removeEntry does not take folders.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(held->removeEntry(c.name), c.result);
    // "product/.." is the root of the test and exists whatever happens, so looking for it would
    // prove nothing; the result code is the whole check.
    if (std::string(c.name) != "..") {
      EXPECT_EQ(!There(root + "/product/" + c.name), c.gone);
    }
  }
  // Both links were removed above, and what they pointed to has to be untouched, the file as well
  // as the folder's content.
  EXPECT_EQ(Slurp(root + "/sentinel.txt"), "sentinel");
  EXPECT_EQ(Slurp(root + "/sentinel-folder/inside.txt"), "sentinel");
}

TEST(HeldFolder, FileHeldByAnotherProcessIsInUse) {
  stvtest::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  Spit(root + "/product/stvmark.exe", "x");
  // The child writes one byte once it has the lock, and the parent's read blocks until then.
  // Without it the removal could run before the file is locked.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // POSIX record locks belong to a process and do not conflict with locks of the same process, so
  // the holder has to be a second process.
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open((root + "/product/stvmark.exe").c_str(), O_RDONLY);
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    // The child leaves by _exit, so it does not run the destructors it shares with the parent; the
    // TempDir one would clear away the folder under test.
    if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0) _exit(1);
    char c = 1;
    if (write(ready[1], &c, 1) != 1) _exit(1);
    // The lock lasts only while the process lives and keeps the file open, so the child sleeps
    // until it is killed.
    for (;;) pause();
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  std::unique_ptr<HeldFolder> held = Hold(root + "/product");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->removeEntry("stvmark.exe"), win32::Removal::kInUse);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(There(root + "/product/stvmark.exe"));
  kill(pid, SIGKILL);
  // Waiting for the child makes sure it has ended and its lock is gone before the second removal,
  // which is expected to succeed on the same held folder.
  waitpid(pid, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(held->removeEntry("stvmark.exe"), win32::Removal::kRemoved);
}

TEST(HeldFolder, ChildrenAndTheWalkUpStayOnTheHeldChain) {
  stvtest::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::create_directories(root + "/maker/product/scratch");
  Spit(root + "/sentinel/keep.txt", "sentinel");
  // The link lies inside the held folder and leads out of it. Child has to report it as a link and
  // not hand back the sentinel.
  fs::create_directory_symlink(root + "/sentinel", root + "/maker/product/linked");
  Spit(root + "/maker/product/file", "x");
  std::unique_ptr<HeldFolder> maker = Hold(root + "/maker");
  std::unique_ptr<HeldFolder> product = Hold(root + "/maker/product");
  ASSERT_TRUE(maker && product);

  struct Case {
    const char* name;
    ChildState state;
  } cases[] = {{"scratch", ChildState::kHeld},
               {"linked", ChildState::kLink},
               {"file", ChildState::kNotFolder},
               {"none", ChildState::kMissing},
               {"..", ChildState::kFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildState state;
    std::unique_ptr<HeldFolder> child = product->Child(c.name, &state);
    EXPECT_EQ(state, c.state);
    // A folder comes back exactly when the state is kHeld; with the other states the pointer is
    // null.
    EXPECT_EQ(child != nullptr, c.state == ChildState::kHeld);
  }

  ChildState state;
  std::unique_ptr<HeldFolder> scratch = product->Child("scratch", &state);
  ASSERT_TRUE(scratch);
  // "within" looks up through the levels: scratch lies two below maker, product one below. The
  // opposite question is false.
  EXPECT_TRUE(scratch->within(*maker));
  EXPECT_TRUE(product->within(*maker));
  EXPECT_FALSE(maker->within(*product));
  EXPECT_FALSE(scratch->mountRoot());
  EXPECT_EQ(scratch->depth(), product->depth() + 1);
  // Removing a folder holds its parent next.
  EXPECT_EQ(scratch->removeSelf(), win32::Removal::kRemoved);
  EXPECT_FALSE(There(root + "/maker/product/scratch"));
  // The same object now stands for the parent, so its host path is one name shorter than before
  // the removal.
  EXPECT_EQ(scratch->host(), root + "/maker/product");
  // This second call therefore aims at "product", not at "scratch". "linked" and "file" are still
  // in it, so it fails with ERROR_DIR_NOT_EMPTY and nothing is lost.
  EXPECT_EQ(scratch->removeSelf(), win32::Removal::kFailed) << "not empty";
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  // "product" is an object of its own and was not moved by the calls on "scratch", so its parent
  // is still "maker".
  std::unique_ptr<HeldFolder> parent = product->Parent();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->host(), root + "/maker");
  EXPECT_EQ(Slurp(root + "/sentinel/keep.txt"), "sentinel");
}

TEST(HeldFolder, AMountInsideIsNotEntered) {
  stvtest::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  fs::create_directories(root + "/product/tmpfs");
  fs::create_directories(root + "/product/bound");
  Spit(root + "/sentinel/keep.txt", "sentinel");
  // The body returns a number because the ASSERT macros need a function returning void. 0 is
  // success, and other values name the step that stopped: 10 and 11 the mounts, 12 the hold, 13
  // and 14 the checks.
  stvtest::PrivateMountsResult run = stvtest::InPrivateMounts([&] {
    if (stvtest::MountTmpfs(root + "/product/tmpfs") != 0) return 10;
    if (stvtest::BindMount(root + "/sentinel", root + "/product/bound") != 0) return 11;
    std::unique_ptr<HeldFolder> product = Hold(root + "/product");
    if (!product) return 12;
    // Both kinds are needed. The tmpfs is a file system of its own with its own device number, but
    // the bind mount shows a folder of the same file system as "product", so comparing device
    // numbers alone would miss it.
    for (const char* name : {"tmpfs", "bound"}) {
      ChildState state;
      if (product->Child(name, &state) != nullptr || state != ChildState::kOtherMount) return 13;
      // Named directly, the mount is held but known as a mount of its own.
      std::unique_ptr<HeldFolder> direct = Hold(root + "/product/" + name);
      if (!direct || !direct->mountRoot()) return 14;
    }
    return 0;
  });
  // Where private mounts cannot be set up, the test is skipped with the reason given, not failed.
  if (!run.ran) GTEST_SKIP() << run.why;
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(Slurp(root + "/sentinel/keep.txt"), "sentinel");
}

// A folder is the user's own to empty only when nobody else may write to it
// and it is no system folder, however it is reached: through a bind mount
// of /usr, "share" in it is /usr/share; through a bind mount of /mnt (a
// fresh tmpfs in the test's own mount namespace), "disk" is /mnt/disk; where
// /etc/ssl shows a folder below the root of a file system, "x" in a bind
// mount of /etc/ssl is /etc/ssl/x, and so is that folder at its first place.
TEST(HeldFolder, OnlyFoldersOfTheUserAloneAreTheUsersOwn) {
  stvtest::TempDir dir;
  const std::string root = fs::canonical(dir.path()).string();
  struct Case {
    const char* name;
    mode_t mode;
    bool own;
  } modes[] = {{"0755", 0755, true}, {"0700", 0700, true}, {"world-writable", 0777, false},
               {"sticky", 01755, false}, {"sticky and world-writable", 01777, false}};
  for (const Case& c : modes) {
    SCOPED_TRACE(c.name);
    const std::string folder = root + "/" + c.name;
    fs::create_directory(folder);
    // create_directory is subject to the umask: with 022 a folder meant to be 0777 would come out
    // as 0755 and the row would test nothing. chmod sets the exact bits, the sticky one included.
    ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
    std::unique_ptr<HeldFolder> held = Hold(folder);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->usersOwn(), c.own);
  }
  // Giving a folder to another owner takes root, so this part runs only there.
  if (geteuid() == 0) {
    fs::create_directory(root + "/nobody's");
    ASSERT_EQ(::chown((root + "/nobody's").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(Hold(root + "/nobody's")->usersOwn());
  }

  // A mount needs an existing folder to cover, so these are made before the mounts below.
  fs::create_directories(root + "/product/usr");
  fs::create_directories(root + "/product/mnt");
  fs::create_directories(root + "/product/ssl");
  fs::create_directories(root + "/fs");
  stvtest::PrivateMountsResult run = stvtest::InPrivateMounts([&] {
    if (stvtest::BindMount("/usr", root + "/product/usr") != 0) return 10;
    // The fresh tmpfs hides the host's own /mnt, so "disk/Korvane" is made in the tmpfs and leaves
    // nothing on the host.
    if (stvtest::MountTmpfs("/mnt") != 0) return 11;
    fs::create_directories("/mnt/disk/Korvane");
    if (stvtest::BindMount("/mnt", root + "/product/mnt") != 0) return 12;
    // A new tmpfs root is open to everybody with mode 1777. Setting it to 0755 rules out an open
    // folder above "shown" as the cause of the false answers below.
    if (stvtest::MountTmpfs(root + "/fs") != 0 || ::chmod((root + "/fs").c_str(), 0755) != 0) return 15;
    fs::create_directories(root + "/fs/shown/x");
    if (stvtest::BindMount(root + "/fs/shown", "/etc/ssl") != 0) return 16;
    // Has to come after the mount on /etc/ssl. The other way round, "product/ssl" would show the
    // host's own /etc/ssl, which need not have an "x" in it.
    if (stvtest::BindMount("/etc/ssl", root + "/product/ssl") != 0) return 17;
    struct Bound {
      std::string path;
      bool own;
    } bound[] = {{root + "/product/usr/share", false},
                 {root + "/product/mnt/disk", false},
                 {root + "/product/mnt/disk/Korvane", true},
                 {root + "/product/ssl/x", false},
                 {root + "/fs/shown/x", false},
                 {root + "/fs/shown", false}};
    // The code tells both the row and the check: 20 and up when the folder is not held or is a
    // mount root, 40 and up when the answer is wrong. 43 means row 3, "product/ssl/x", gave the
    // wrong answer. The rows lie below mount roots, so being one cannot explain a false.
    for (size_t i = 0; i < std::size(bound); ++i) {
      std::unique_ptr<HeldFolder> held = Hold(bound[i].path);
      if (!held || held->mountRoot()) return 20 + static_cast<int>(i);
      if (held->usersOwn() != bound[i].own) return 40 + static_cast<int>(i);
    }
    return 0;
  });
  if (!run.ran) GTEST_SKIP() << run.why;
  EXPECT_EQ(run.code, 0);
}

// What lies in the user's home is the user's wherever the home lives; the
// home itself, its user folders, /var and the system's own folders below it
// stay system folders, and a HOME that is "/", a top folder or a folder
// directly in one hands nothing over.
TEST(HeldFolder, WhatLiesInTheHomeIsTheUsersWhereverTheHomeLives) {
  const char* saved = std::getenv("HOME");
  // Copied, because the text getenv points to may change or go away once setenv is called.
  const std::string keep = saved ? saved : "";
  ::unsetenv("XDG_CONFIG_HOME");
  struct Case {
    const char* home;
    const char* path;
    bool system;
  } cases[] = {
      {"/var/home/user", "/var/home/user/Korvane", false},
      {"/var/home/user", "/var/home/user/Korvane/Stavemark", false},
      {"/var/home/user", "/var/home/user", true},
      {"/var/home/user", "/var/home/user/Documents", true},
      {"/var/home/user", "/var/home", true},
      {"/var/home/user", "/var", true},
      {"/var/home/user", "/var/lib/dpkg", true},
      {"/var/home/user", "/var/home/other/Korvane", true},
      {"/srv/home/user", "/srv/home/user/Korvane", false},
      {"/var", "/var/lib/dpkg", true},
      {"/var/lib", "/var/lib/dpkg", true},
      {"/", "/etc/ssl", true},
      {"/usr", "/usr/local/x", true},
  };
  // The rows come in contrasts. "/var/home/other/Korvane" lies beside the home and not in it, so
  // the rule for /var still holds. "/var/lib/dpkg" stays a system folder even with HOME set to
  // /var or /var/lib, though it then lies below HOME.
  for (const Case& c : cases) {
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(win32::IsHostSystemFolder(c.path), c.system) << "HOME=" << c.home << ": " << c.path;
  }
  ::setenv("HOME", keep.c_str(), 1);
}

TEST(HeldFolder, HostSystemFoldersAreKnownWhateverTheyHold) {
  stvtest::TempDir dir;
  const std::string home = fs::canonical(dir.path()).string() + "/home";
  fs::create_directories(home + "/Documents/sub");
  fs::create_directories(home + "/Archive");
  // Names "Archive" as the documents folder. Both "Archive" and the usual "Documents" are expected
  // to be system folders below, so the configured name adds to the usual one and does not replace
  // it. The file is found under HOME because XDG_CONFIG_HOME is unset.
  Spit(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Archive\"\n");
  const char* saved = std::getenv("HOME");
  const std::string keep = saved ? saved : "";
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CONFIG_HOME");
  // Depth decides differently by place. /usr, /etc and /var count all the way down, as in
  // "/usr/local/x", but below /var/tmp "x" is free. In /opt, /srv and /data only the top folder
  // counts; in /mnt, /media and /run/user one more level does, so "/mnt/usb" is a system folder
  // and "/mnt/usb/Korvane" is not. "Desktop" counts though it was never made.
  struct Case {
    std::string path;
    bool system;
  } cases[] = {
      {"/", true},           {"/etc", true},           {"/etc/ssh", true},          {"/usr", true},
      {"/usr/local/x", true}, {"/bin", true},          {"/sbin", true},             {"/lib", true},
      {"/lib64", true},      {"/var", true},           {"/var/lib/x", true},        {"/boot", true},
      {"/dev", true},        {"/proc/1", true},        {"/sys", true},              {"/opt", true},
      {"/srv", true},        {"/root", true},          {"/home", true},             {home, true},
      {home + "/Desktop", true}, {home + "/Documents", true}, {home + "/Archive", true},
      {"/tmp", true},        {"/var/tmp", true},
      // Every folder directly in "/", and each one directly in /mnt, /media and /run/user.
      {"/run", true},        {"/mnt", true},           {"/media", true},            {"/data", true},
      {"/run/user/1000", true}, {"/mnt/usb", true},    {"/media/cd", true},
      {"/mnt/usb/Korvane", false}, {"/media/cd/x", false}, {"/run/user/1000/apps", false}, {"/data/Korvane", false},
      {"/opt/Korvane", false}, {"/srv/x", false},      {"/var/tmp/x", false},       {home + "/Documents/sub", false},
      {home + "/apps", false},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::IsHostSystemFolder(c.path), c.system) << c.path;
  ::setenv("HOME", keep.c_str(), 1);
}

}  // namespace
