// image_drive.cpp --- files of a drive that lies in a FAT partition of a disk image, through mtools
#include "platform/win32/image_drive.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"
#include "platform/win32/program_start.h"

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
  ProgramStart start;
  start.StreamFile(0, "/dev/null", O_RDONLY);
  start.StreamFile(1, "/dev/null", O_WRONLY);
  start.StreamFile(2, "/dev/null", O_WRONLY);
  pid_t pid = -1;
  if (start.Start(&pid, tool, true, nullptr, cargv.data(), cenv.data()) != 0) return false;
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

bool IsFillerName(const std::string& shortName) {
  return shortName.size() == 12 && shortName.compare(0, 6, "STVGRO") == 0 && std::isdigit(shortName[6] & 0xFF) &&
         std::isdigit(shortName[7] & 0xFF) && shortName.compare(8, 4, ".TMP") == 0;
}

// A filler outlives Grow only when the process was ended inside it. Before
// its chain was joined to a file it owns its clusters and is deleted; after,
// the clusters are the file's and only the entry goes.
void RemoveLeftoverFillers(const MappedPath& m, const FatImage& fat) {
  const std::u16string folder = m.full.substr(0, m.full.rfind(u'\\'));
  std::vector<std::u16string> parts = PathParts(m.full, m.drive.rootName.size());
  if (!parts.empty()) parts.pop_back();
  std::vector<FatEntry> entries;
  if (!fat.List(parts, &entries)) return;
  for (const FatEntry& e : entries) {
    if (!IsFillerName(e.shortName) || (e.attributes & 0x10)) continue;
    bool joined = e.firstCluster >= 2 && fat.HasPredecessor(e.firstCluster);
    for (const FatEntry& other : entries)
      if (&other != &e && other.firstCluster == e.firstCluster && e.firstCluster >= 2) joined = true;
    if (joined) {
      fat.DropEntry(e);
    } else {
      MappedPath filler = m;
      filler.full = folder + u"\\" + Utf8ToWide(e.shortName);
      filler.isRoot = false;
      Mtools(m.drive, "mdel", {FatPath(filler)});
    }
  }
}

// A name for the filler beside `m` that no entry of its folder has; its 8.3
// form in upper case, so that mtools gives it no long-name entries.
bool FillerPath(const MappedPath& m, MappedPath* out) {
  const std::u16string folder = m.full.substr(0, m.full.rfind(u'\\'));
  for (int i = 0; i < 100; ++i) {
    *out = m;
    out->full = folder + u"\\STVGRO" + static_cast<char16_t>(u'0' + i / 10) + static_cast<char16_t>(u'0' + i % 10) +
                u".TMP";
    out->isRoot = false;
    FatEntry e;
    if (!ImageFind(*out, &e)) return true;
  }
  return false;
}

// Adds up to `more` clusters to the end of the file's chain, as many as the
// partition has free: mtools allocates them to a zero-filled filler file,
// whose chain is then joined to the file's and whose entry is dropped. False
// with ERROR_DISK_FULL when not one cluster could be added.
bool Grow(const MappedPath& m, const FatImage& fat, FatEntry* e, std::vector<uint32_t>* chain, uint64_t more) {
  RemoveLeftoverFillers(m, fat);
  more = std::min<uint64_t>(more, fat.FreeClusters());
  MappedPath filler;
  if (more == 0 || !FillerPath(m, &filler)) return Fail(ERROR_DISK_FULL);
  const char* tmp = std::getenv("TMPDIR");
  std::string zeros = std::string(tmp && *tmp ? tmp : "/tmp") + "/stvgrowXXXXXX";
  int fd = mkostemp(zeros.data(), O_CLOEXEC);
  if (fd < 0) return FailFromErrno();
  const bool sized = ftruncate(fd, static_cast<off_t>(more * fat.ClusterBytes())) == 0;
  close(fd);
  std::string target = FatPath(filler);
  const bool copied = sized && Mtools(m.drive, "mcopy", {zeros, target});
  unlink(zeros.c_str());
  FatEntry f;
  if (!copied || !ImageFind(filler, &f)) return Fail(ERROR_DISK_FULL);
  const std::vector<uint32_t> added = fat.Chain(f.firstCluster);
  if (added.size() != more) {
    Mtools(m.drive, "mdel", {target});
    return Fail(ERROR_DISK_FULL);
  }
  if (chain->empty()) {
    e->firstCluster = added.front();
    if (!fat.UpdateEntry(*e)) return Fail(ERROR_WRITE_FAULT);
  } else if (!fat.Link(chain->back(), added.front())) {
    return Fail(ERROR_WRITE_FAULT);
  }
  if (!fat.DropEntry(f)) return Fail(ERROR_WRITE_FAULT);
  chain->insert(chain->end(), added.begin(), added.end());
  return true;
}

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

bool ImageWrite(const MappedPath& m, uint64_t offset, const void* data, size_t count, size_t* written) {
  *written = 0;
  FatImage fat;
  FatEntry e;
  if (!OpenImage(m.drive, &fat)) return false;
  if (m.isRoot || !fat.Find(PathParts(m.full, m.drive.rootName.size()), &e) || (e.attributes & 0x10))
    return Fail(ERROR_FILE_NOT_FOUND);
  const uint32_t bytes = fat.ClusterBytes();
  std::vector<uint32_t> chain;
  if (e.firstCluster >= 2) chain = fat.Chain(e.firstCluster);
  // A file ends at 4 GiB - 1: what lies beyond is written as on a full medium.
  const uint64_t end = std::min<uint64_t>(offset + count, 0xFFFFFFFFull);
  const uint64_t needed = (std::max<uint64_t>(end, e.size) + bytes - 1) / bytes;
  bool full = end < offset + count;
  if (needed > chain.size() && !Grow(m, fat, &e, &chain, needed - chain.size())) {
    if (GetLastError() != ERROR_DISK_FULL) return false;
    full = true;
  }
  // A medium that fills up takes the bytes up to the end of the last cluster
  // it has room for, as a partial write.
  const uint64_t limit = std::min<uint64_t>(end, uint64_t{bytes} * chain.size());
  if (limit < end) full = true;
  // A write past the end leaves zeros between, as the staging file has them.
  const uint64_t from = std::min<uint64_t>(offset, e.size);
  const std::string gap(limit > from && offset > from ? std::min(offset, limit) - from : 0, '\0');
  for (uint64_t at = from; at < limit;) {
    const uint32_t in = static_cast<uint32_t>(at % bytes);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(limit - at, bytes - in));
    const char* source = at < offset ? gap.data() + (at - from) : static_cast<const char*>(data) + (at - offset);
    const size_t piece = at < offset ? std::min<size_t>(n, static_cast<size_t>(offset - at)) : n;
    if (!fat.WriteBytes(fat.ClusterOffset(chain[at / bytes]) + in, source, piece)) return Fail(ERROR_WRITE_FAULT);
    at += piece;
  }
  if (limit > offset) {
    *written = static_cast<size_t>(limit - offset);
    if (limit > e.size) {
      e.size = static_cast<uint32_t>(limit);
      if (!fat.UpdateEntry(e)) return Fail(ERROR_WRITE_FAULT);
    }
  }
  return full ? Fail(ERROR_DISK_FULL) : true;
}

bool ImageMove(const MappedPath& from, const MappedPath& to, bool replace) {
  FatEntry e, t;
  if (!ImageFind(from, &e)) return Fail(ERROR_FILE_NOT_FOUND);
  if (ImageFind(to, &t)) {
    if (!replace || (t.attributes & 0x10) || (e.attributes & 0x10)) return Fail(ERROR_ALREADY_EXISTS);
    if (!ImageDelete(to)) return false;
  }
  if (!Mtools(from.drive, "mmove", {FatPath(from), FatPath(to)})) return Fail(ERROR_ACCESS_DENIED);
  // The staging copies are made again from the partition at the next open.
  unlink(from.host.c_str());
  unlink(to.host.c_str());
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
