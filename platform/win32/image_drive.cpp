// image_drive.cpp --- files of a drive that lies in a FAT partition of a disk image, through mtools
#include "platform/win32/image_drive.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>

#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"

extern char** environ;

namespace win32 {
namespace {

std::string FatPath(const MappedPath& m) {
  std::string out = "::";
  for (const std::u16string& part : PathParts(m.full, m.drive.rootName.size())) out += "/" + WideToUtf8(part);
  return out.size() == 2 ? "::/" : out;
}

// An image file; a block device only outside the test runner, so no test can
// reach a disk of the machine it runs on.
bool ImageAllowed(const Drive& d) {
  struct stat st;
  if (stat(d.image.c_str(), &st) != 0) return false;
  const char* test = std::getenv("STAVEMARK_TEST");
  return S_ISREG(st.st_mode) || (S_ISBLK(st.st_mode) && !(test && *test));
}

// Runs an mtools program on the drive's partition; true on exit status 0.
bool Mtools(const Drive& d, const char* tool, const std::vector<std::string>& args) {
  if (!ImageAllowed(d)) return false;
  std::vector<std::string> argv = {tool, "-i", d.image + "@@" + std::to_string(d.imageSector * 512)};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (std::string& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // No checks of the partition's geometry, names in UTF-8, and no config
  // file of the user's that could map drives elsewhere.
  std::vector<std::string> env = {"MTOOLS_SKIP_CHECK=1", "LC_ALL=C.UTF-8", "MTOOLSRC=/dev/null"};
  for (char** e = environ; *e != nullptr; ++e) {
    std::string v = *e;
    if (v.rfind("MTOOLS", 0) != 0 && v.rfind("LC_ALL=", 0) != 0) env.push_back(v);
  }
  std::vector<char*> cenv;
  for (std::string& v : env) cenv.push_back(v.data());
  cenv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int err = posix_spawnp(&pid, tool, &actions, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void MakeFolders(const std::string& host) {
  for (size_t at = 1; (at = host.find('/', at)) != std::string::npos; ++at) mkdir(host.substr(0, at).c_str(), 0777);
  mkdir(host.c_str(), 0777);
}

std::string Parent(const std::string& host) { return host.substr(0, host.rfind('/')); }


}  // namespace

bool IsImageDrive(const Drive& d) { return !d.image.empty(); }

bool OpenImage(const Drive& d, FatImage* out) {
  if (!ImageAllowed(d) || !out->Open(d.image, d.imageSector * 512)) return Fail(ERROR_NOT_READY);
  return true;
}

bool ImageFind(const MappedPath& m, FatEntry* out) {
  FatImage fat;
  if (!OpenImage(m.drive, &fat)) return false;
  if (m.isRoot) {
    out->attributes = 0x10;
    return true;
  }
  return fat.Find(PathParts(m.full, m.drive.rootName.size()), out);
}

bool StageIn(const MappedPath& m) {
  if (m.isRoot) {
    MakeFolders(m.host);
    return true;
  }
  FatEntry e;
  const bool exists = ImageFind(m, &e);
  MappedPath parent = m;
  parent.full = m.full.substr(0, m.full.rfind(u'\\'));
  parent.isRoot = parent.full.size() < m.drive.rootName.size();
  FatEntry p;
  if (parent.isRoot || (ImageFind(parent, &p) && (p.attributes & 0x10))) MakeFolders(Parent(m.host));
  if (!exists) {
    unlink(m.host.c_str());
    return false;
  }
  if (e.attributes & 0x10) {
    MakeFolders(m.host);
    return true;
  }
  unlink(m.host.c_str());
  return Mtools(m.drive, "mcopy", {"-n", "-o", FatPath(m), m.host});
}

bool StageOut(const MappedPath& m) {
  if (!Mtools(m.drive, "mcopy", {"-o", m.host, FatPath(m)})) return Fail(ERROR_DISK_FULL);
  return true;
}

bool ImageMakeFolder(const MappedPath& m) {
  FatEntry e;
  if (ImageFind(m, &e)) return Fail(ERROR_ALREADY_EXISTS);
  if (!Mtools(m.drive, "mmd", {FatPath(m)})) return Fail(ERROR_PATH_NOT_FOUND);
  MakeFolders(m.host);
  return true;
}

bool ImageDelete(const MappedPath& m) {
  FatEntry e;
  if (!ImageFind(m, &e)) return Fail(ERROR_FILE_NOT_FOUND);
  if (e.attributes & 0x10) return Fail(ERROR_ACCESS_DENIED);
  if (!Mtools(m.drive, "mdel", {FatPath(m)})) return Fail(ERROR_ACCESS_DENIED);
  unlink(m.host.c_str());
  return true;
}

}  // namespace win32
