// imaging_bench.cpp --- imaging and restore speed through the command interface,
// beside partclone|pigz and fsarchiver when they are installed
//
// Makes deterministic 1 GiB test disks (FAT32, NTFS, ext3; one partition each,
// about 45% full of text, incompressible bytes, zeros, small and large files),
// warms the page cache, then images and restores each at levels 1, 3 and 6
// with one and with all threads. Every run is a child process of its own, so
// that its peak resident set is measured alone. Prints one table.
//
//   stvbench [--work DIR] [--kinds fat32,ntfs,ext3] [--levels 1,3,6] [--threads N]
//            [--repeat N] [--no-peers] [--compare]
//
// --compare images each disk at level 3 with 1, 2 and N threads and compares
// the archives byte for byte (fixed archive ids).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/file_space_wrapper.h"
#include "bench/bench_tools.h"
#include "engine/base/hooks.h"
#include "engine/command/journal.h"
#include "engine/command/session.h"
#include "generic/iface.h"
#include "host/win32_dir.h"

namespace fs = std::filesystem;
using namespace volcore;
using namespace stvbench;

namespace {

// One binary plays both parts: main starts itself again with --image-once or --restore-once for
// each timed run, and Spawn times that child and takes its memory use and exit status. The parent
// first builds reusable input in the work folder: one data folder, then per kind a bare partition
// file and a disk image holding the same partition. For each level it images the disk, restores
// the archive just written and deletes it, so a restore relies on the image step right before it.
// Each result becomes a Row, printed at once, and the fastest times are kept for the ratio lines.
constexpr uint64_t kDiskBytes = 1ull << 30;
// At 512 bytes a sector this is 1 MiB, which the dd in MakeDisk writes out as bs=1M seek=1. Change
// one and the other has to follow, or the file system no longer begins where the partition table
// says.
constexpr uint64_t kPartStart = 2048;  // sectors

// The name is at once the value matched against --kinds, the stem of the file names and the switch
// in MakeDisk. There the last branch takes whatever is neither fat32 nor ntfs and makes ext3, so a
// new kind needs a branch of its own.
struct Kind {
  std::string name;
  const char* mbrType;
  const char* partclone;  // partclone's program for it
};
const Kind kKinds[] = {{"fat32", "0c", "partclone.fat32"},
                       {"ntfs", "07", "partclone.ntfs"},
                       {"ext3", "83", "partclone.ext3"}};

bool Have(const char* program) { return Run(std::string("command -v ") + program + " >/dev/null 2>&1") == 0; }

// A fixed pseudo-random stream, so that every machine makes the same disks.
struct Lcg {
  uint64_t x;
  uint32_t Next() {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    // Drops the low 33 bits, the weakest in a generator of this form, and leaves 31, so results
    // run from 0 to 2^31 - 1.
    return static_cast<uint32_t>(x >> 33);
  }
};

const char* const kWords[] = {"archive", "sector", "volume", "cluster", "partition", "the", "of", "and",
                              "restore", "image", "data", "a", "to", "is", "file", "system", "disk",
                              "table", "chunk", "stream", "block", "map", "record", "entry"};

// Each turn adds at most 15 bytes: a nine-letter word, one separator and five digits. The last
// turn starts at n - 1 bytes or fewer, so the string ends at n + 14 at most and the 16 spare bytes
// reserved prevent a second allocation. The resize then cuts it to exactly n, in the middle of a
// word if need be.
std::string TextBytes(size_t n, Lcg& r) {
  std::string s;
  s.reserve(n + 16);
  while (s.size() < n) {
    s += kWords[r.Next() % (sizeof kWords / sizeof *kWords)];
    s += (r.Next() % 12 == 0) ? '\n' : ' ';
    if (r.Next() % 40 == 0) s += std::to_string(r.Next() % 100000);
  }
  s.resize(n);
  return s;
}

std::string NoiseBytes(size_t n, Lcg& r) {
  std::string s(n, '\0');
  // Whole four-byte words only: when n is not a multiple of 4, the last one to three bytes stay
  // zero.
  for (size_t i = 0; i + 4 <= n; i += 4) {
    uint32_t v = r.Next();
    std::memcpy(&s[i], &v, 4);
  }
  return s;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// About 446 MB: text, incompressible bytes (as already-compressed files are),
// zeros, 1000 small files and a few large ones, all in the root folder (ntfscp
// makes no folders).
void MakeData(const fs::path& dir) {
  // The marker is written last, so a folder left half filled by a broken-off run is wiped and made
  // again. A change to the sizes or contents below takes effect only once the marker, and the
  // disks already made from the old data, are deleted.
  if (fs::exists(dir / "done")) return;
  fs::remove_all(dir);
  fs::create_directories(dir);
  // One generator feeds the files in turn, so adding, dropping or resizing a random file changes
  // the content of those after it.
  Lcg r{20261215};
  for (int i = 0; i < 24; ++i) WriteFile(dir / ("TEXT" + std::to_string(i) + ".TXT"), TextBytes(5 << 20, r));
  for (int i = 0; i < 2; ++i) WriteFile(dir / ("PACKED" + std::to_string(i) + ".ZIP"), NoiseBytes(80 << 20, r));
  WriteFile(dir / "ZEROS.BIN", std::string(64 << 20, '\0'));
  {
    std::string mixed;
    for (int i = 0; i < 16; ++i) mixed += i % 2 ? NoiseBytes(1 << 20, r) : TextBytes(1 << 20, r);
    WriteFile(dir / "MIXED.DAT", mixed);
  }
  for (int i = 0; i < 1000; ++i) {
    // From 16384 to 163839 bytes, that is 16 KiB up to just under 160 KiB. Of each three files one
    // is noise (.JPG) and two are text.
    size_t n = 16384 + r.Next() % 147456;
    WriteFile(dir / ("S" + std::to_string(i) + (i % 3 ? ".TXT" : ".JPG")), i % 3 ? TextBytes(n, r) : NoiseBytes(n, r));
  }
  WriteFile(dir / "done", "");
}

// The basis of the MB/s column. The empty marker file is counted too but adds nothing.
uint64_t UsedBytesOf(const fs::path& data) {
  uint64_t n = 0;
  for (const auto& e : fs::directory_iterator(data))
    if (e.is_regular_file()) n += e.file_size();
  return n;
}

// DIR/<kind>.part (the partition alone, for the peers) and DIR/<kind>.img (a
// disk with one partition holding it, for the program).
void MakeDisk(const fs::path& work, const Kind& k) {
  const fs::path part = work / (k.name + ".part"), disk = work / (k.name + ".img");
  if (fs::exists(disk) && fs::exists(part)) return;
  const fs::path data = work / "data";
  const uint64_t partBytes = kDiskBytes - kPartStart * 512;
  const std::string p = part.string();
  // truncate keeps the bytes of a file that is already there; removing it first gives a file that
  // is all hole and reads as zeros.
  fs::remove(part);
  Must("truncate -s " + std::to_string(partBytes) + " " + p);
  if (k.name == "fat32") {
    Must("mkfs.fat -F 32 -n BENCH " + p + " >/dev/null");
    // The variable turns off mtools' own consistency checks on the image's geometry. The * is left
    // bare for the shell to expand, and ::/ is the root folder inside the image.
    Must("MTOOLS_SKIP_CHECK=1 mcopy -i " + p + " " + (data / "*").string() + " ::/");
  } else if (k.name == "ntfs") {
    Must("mkntfs -F -Q -q -L BENCH " + p);
    for (const auto& e : fs::directory_iterator(data))
      Must("ntfscp -f " + p + " " + e.path().string() + " /" + e.path().filename().string() + " >/dev/null");
  } else {
    // The -d option fills the file system straight from the folder, so nothing has to be mounted.
    // The feature list starts from none and names what is wanted, so the defaults of the installed
    // mke2fs do not change the disk; has_journal is what makes it ext3.
    Must("mke2fs -q -F -t ext3 -I 128 -O none,sparse_super,filetype,large_file,has_journal -d " + data.string() +
         " " + p);
  }
  const std::string d = disk.string();
  fs::remove(disk);
  Must("truncate -s " + std::to_string(kDiskBytes) + " " + d);
  // With no size given, sfdisk runs the partition to the end of the disk: 2097152 - 2048 = 2095104
  // sectors, the same as partBytes.
  Must("echo 'start=" + std::to_string(kPartStart) + ", type=" + k.mbrType + "' | sfdisk -q " + d + " >/dev/null");
  // notrunc stops dd from first cutting the image off at the seek point. sparse skips blocks of
  // zeros, which is right only because the image was made anew above and its holes already read as
  // zero.
  Must("dd if=" + p + " of=" + d + " bs=1M seek=1 conv=notrunc,sparse status=none");
}

// ---- The child's side: one run through the command interface ----

int RestoreOnce(const std::string& target, const std::string& prefix) {
  // Set before the session starts, so the target image is already named when the engine comes up.
  setenv("STAVEMARK_DISKS", target.c_str(), 1);
  registerFileSystems();
  engineStartSession(0x100);
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), U16(prefix).c_str(), u".vkz", nullptr);
  BackupImageReaderImp* reader = volumes ? CreateBackupImageReader(volumes) : nullptr;
  if (!reader) return 4;
  engineCommand(41, reinterpret_cast<uintptr_t>(reader));
  if (engineQuery(88) != 0) return 5;
  engineCommand(31, 1);
  // Read while the archive handed in by command 41 is in use, and kept for command 28, which gets
  // it after the second command 31.
  const uintptr_t source = engineQuery(30);
  engineCommand(40, 0);
  engineCommand(6, 0);
  engineCommand(31, 1);
  engineCommand(28, source);
  if (engineQuery(88) != 0) {
    const char* why = reinterpret_cast<const char*>(engineQuery(204));
    std::fprintf(stderr, "stvbench: disk copy refused: status %u (%s), source %u\n",
                 static_cast<unsigned>(engineQuery(88)), why ? why : "", static_cast<unsigned>(source));
    return 6;
  }
  // Up to here the copy has only been accepted, with query 88 at zero. The work is done in this
  // call, and query 203 tells afterwards how it went.
  engineRunQueued();
  const int rc = engineQuery(203) == 0 ? 0 : 7;
  if (rc) std::fprintf(stderr, "stvbench: restore failed: %s\n", reinterpret_cast<const char*>(engineQuery(204)));
  engineEndSession();
  return rc;
}

// ---- The parent's side ----

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

// Runs argv (or `sh -c` when shell) as a child, timing it and taking its peak
// resident set, that of its own children included.
Measure Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
  Measure m;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // Set after the fork, so the thread count reaches this child alone and the parent's
    // environment stays as it was.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed. _exit leaves out the flush of the stdio buffers copied from
    // the parent, which would print its pending lines twice.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 reports on this one child, where getrusage(RUSAGE_CHILDREN) would give the largest of
  // all children so far. Linux gives ru_maxrss in KiB, and for a pipeline under sh it is that of
  // the largest single process, not the sum.
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// A plain starts-with test, so that every file of an archive is counted. It also means that a name
// ending in -t1 matches one ending in -t16; main deletes each run's files before the next run
// starts, which keeps the sums apart.
uint64_t BytesWithPrefix(const fs::path& dir, const std::string& name) {
  uint64_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(name, 0) == 0) n += e.file_size();
  return n;
}

void RemoveWithPrefix(const fs::path& dir, const std::string& name) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(name, 0) == 0) fs::remove(e.path());
}

void Warm(const fs::path& file) { Run("cat " + file.string() + " >/dev/null"); }

struct Row {
  std::string disk, what, tool;
  int level = 0;
  unsigned threads = 0;
  Measure m;
  uint64_t archiveBytes = 0;
};

void PrintRow(const Row& r, uint64_t used) {
  // Decimal megabytes of file data, whatever the archive's size: 450000000 bytes in 2 s is 225
  // MB/s. A time of zero prints 0 instead of dividing by it.
  const double mbs = r.m.seconds > 0 ? used / 1e6 / r.m.seconds : 0;
  // The column widths are repeated in the heading that main prints; change both together.
  std::printf("%-6s %-8s %-22s %5d %7u %8.2f %8.1f %14llu %9.1f%s\n", r.disk.c_str(), r.what.c_str(),
              r.tool.c_str(), r.level, r.threads, r.m.seconds, mbs,
              static_cast<unsigned long long>(r.archiveBytes), r.m.peakKiB / 1024.0, r.m.ok ? "" : "  FAILED");
  std::fflush(stdout);
}

// Empty items are dropped: "1,,3" gives 1 and 3, and an empty string gives no items. After the
// last item, at becomes size + 1, which ends the loop.
std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    if (comma == std::string::npos) comma = s.size();
    if (comma > at) out.push_back(s.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The child modes come before the option loop, which would answer them with the usage text.
  // Their arguments must match, in number and order, what main passes to Spawn below.
  if (argc == 5 && std::string(argv[1]) == "--image-once")
    return ImageDisk(argv[2], argv[3], static_cast<uint32_t>(std::atoi(argv[4])));
  if (argc == 4 && std::string(argv[1]) == "--restore-once") return RestoreOnce(argv[2], argv[3]);

  fs::path work = fs::temp_directory_path() / "stvbench";
  std::vector<std::string> kinds = {"fat32", "ntfs", "ext3"};
  std::vector<int> levels = {1, 3, 6};
  // hardware_concurrency may return 0 when the count is not known.
  unsigned all = std::max(1u, std::thread::hardware_concurrency());
  int repeat = 1;
  bool peers = true, compare = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--work") work = next();
    else if (a == "--kinds") kinds = Split(next());
    else if (a == "--levels") { levels.clear(); for (auto& l : Split(next())) levels.push_back(std::atoi(l.c_str())); }
    else if (a == "--threads") all = static_cast<unsigned>(std::atoi(next().c_str()));
    else if (a == "--repeat") repeat = std::max(1, std::atoi(next().c_str()));
    else if (a == "--no-peers") peers = false;
    else if (a == "--compare") compare = true;
    else {
      std::fprintf(stderr, "usage: stvbench [--work DIR] [--kinds fat32,ntfs,ext3] [--levels 1,3,6] "
                           "[--threads N] [--repeat N] [--no-peers] [--compare]\n");
      return 1;
    }
  }
  fs::create_directories(work);
  work = fs::absolute(work);
  // The running binary's real path, so the children are this same program however it was called.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::printf("making the test disks in %s\n", work.string().c_str());
  MakeData(work / "data");
  const uint64_t used = UsedBytesOf(work / "data");
  const fs::path out = work / "out";
  fs::create_directories(out);
  const std::string target = (work / "target.img").string();

  // partclone.fat32 stands for the whole partclone family here; the ntfs and ext3 programs are not
  // looked for separately.
  const bool havePartclone = peers && Have("pigz") && Have("partclone.fat32");
  const bool haveFsarchiver = peers && Have("fsarchiver") && Have("losetup");
  std::printf("%llu bytes of files per disk; threads: 1 and %u; peers:%s%s\n",
              static_cast<unsigned long long>(used), all, havePartclone ? " partclone|pigz" : "",
              haveFsarchiver ? " fsarchiver" : "");
  std::printf("MB/s counts the files' bytes; RSS is the run's peak resident set.\n\n");
  std::printf("%-6s %-8s %-22s %5s %7s %8s %8s %14s %9s\n", "disk", "step", "tool", "level", "threads",
              "seconds", "MB/s", "archive bytes", "RSS MiB");

  // Goes by the table, so the order in --kinds does not matter, a kind named twice runs once and
  // an unknown name is passed over.
  for (const Kind& k : kKinds) {
    if (std::find(kinds.begin(), kinds.end(), k.name) == kinds.end()) continue;
    MakeDisk(work, k);
    const std::string disk = (work / (k.name + ".img")).string(), part = (work / (k.name + ".part")).string();
    Warm(disk);
    Warm(part);

    // The comparison comes on top of the timed runs below, not in their place. Its archives stay
    // in the out folder until a later --compare removes them by name.
    if (compare) {
      std::vector<std::string> names;
      for (unsigned t : {1u, 2u, all}) {
        const std::string name = k.name + "-cmp" + std::to_string(t);
        RemoveWithPrefix(out, name);
        Spawn({self, "--image-once", disk, (out / name).string(), "3"}, {{"STAVEMARK_THREADS", std::to_string(t)}});
        names.push_back(name);
      }
      for (size_t i = 1; i < names.size(); ++i) {
        const int same = Run("cmp " + (out / (names[0] + ".vkz")).string() + " " + (out / (names[i] + ".vkz")).string());
        std::printf("%-6s archive of 1 thread vs %s: %s\n", k.name.c_str(), names[i].c_str(), same == 0 ? "identical" : "DIFFERENT");
      }
    }

    std::map<int, double> oursAll;  // level -> seconds with all threads
    // Best of the repeats, per step, level and thread count: on a shared
    // machine the fastest run is the one least disturbed.
    std::map<std::tuple<std::string, int, unsigned>, double> best;
    auto keep = [&](const Row& r) {
      // A failed run may have stopped early and would look fast. The tool is not part of the key,
      // because only this program's own rows are passed in.
      if (!r.m.ok) return;
      auto key = std::make_tuple(r.what, r.level, r.threads);
      auto at = best.find(key);
      if (at == best.end() || r.m.seconds < at->second) best[key] = r.m.seconds;
    };
    for (int level : levels) {
      // Paired: each repeat runs one thread and all threads back to back.
      for (int n = 0; n < repeat; ++n) {
        for (unsigned threads : {1u, all}) {
          const std::string name = k.name + "-l" + std::to_string(level) + "-t" + std::to_string(threads);
          // Clears what a broken-off run left under this name, which would otherwise be added to
          // the archive's size.
          RemoveWithPrefix(out, name);
          // Other programs' files push the disk out of the page cache between runs.
          Warm(disk);
          Row image{k.name, "image", "stavemark", level, threads, {}, 0};
          image.m = Spawn({self, "--image-once", disk, (out / name).string(), std::to_string(level)},
                          {{"STAVEMARK_THREADS", std::to_string(threads)}});
          image.archiveBytes = BytesWithPrefix(out, name);
          PrintRow(image, used);
          keep(image);
          if (threads == all) oursAll[level] = best[std::make_tuple(std::string("image"), level, all)];

          // Cutting to zero and growing again turns the target into one hole, so each restore
          // starts from an empty disk and finds nothing of the one before.
          Must("truncate -s 0 " + target + " && truncate -s " + std::to_string(kDiskBytes) + " " + target);
          // Reads the archive's files into the page cache, as Warm does for the disk; the * takes
          // in whatever follows the prefix in their names.
          Run("cat " + (out / name).string() + "* >/dev/null");
          Row restore{k.name, "restore", "stavemark", level, threads, {}, 0};
          restore.m = Spawn({self, "--restore-once", target, (out / name).string()},
                            {{"STAVEMARK_THREADS", std::to_string(threads)}});
          restore.archiveBytes = image.archiveBytes;
          PrintRow(restore, used);
          keep(restore);
          RemoveWithPrefix(out, name);
        }
      }
      for (const char* step : {"image", "restore"}) {
        // find, not [], so that looking up a step with no good run adds no entry to best.
        auto one = best.find(std::make_tuple(std::string(step), level, 1u));
        auto many = best.find(std::make_tuple(std::string(step), level, all));
        // Above 1 means the threads help: 8 s with one and 2 s with all prints 4.00. With a single
        // thread in all there is nothing to compare.
        if (all > 1 && one != best.end() && many != best.end() && many->second > 0)
          std::printf("%-6s %-8s level %d: 1 thread / %u threads = %.2f (best of %d)\n", k.name.c_str(), step,
                      level, all, one->second / many->second, repeat);
      }
    }

    // The peers at level 3 (fsarchiver: -z2, its zstd-less default pairing), all threads.
    const double ours3 = oursAll.count(3) ? oursAll[3] : 0;
    if (havePartclone) {
      const std::string file = (out / (k.name + "-partclone.gz")).string();
      Warm(part);
      Row r{k.name, "image", "partclone|pigz -3", 3, all, {}, 0};
      r.m = Spawn({"sh", "-c", std::string(k.partclone) + " -c -s " + part + " -o - -q 2>/dev/null | pigz -3 -p " +
                                   std::to_string(all) + " > " + file});
      r.archiveBytes = fs::exists(file) ? fs::file_size(file) : 0;
      PrintRow(r, used);
      // Below 1 means this program was faster: 2 s against 4 s prints 0.50.
      if (ours3 > 0 && r.m.seconds > 0) std::printf("%-6s ratio ours/partclone|pigz at level 3: %.2f\n", k.name.c_str(), ours3 / r.m.seconds);
      fs::remove(file);
    }
    if (haveFsarchiver) {
      const std::string file = (out / (k.name + ".fsa")).string();
      fs::remove(file);
      Warm(part);
      Row r{k.name, "image", "fsarchiver -z2", 2, all, {}, 0};
      // fsarchiver wants a block device, so the partition file is put behind a read-only loop
      // device, whose setup and removal are part of the time. rc is saved before losetup -d, so
      // the child's status is that of the archiving; if no device could be attached, fsarchiver is
      // skipped and the run counts as failed.
      r.m = Spawn({"sh", "-c", "dev=$(losetup --find --show -r " + part + ") && fsarchiver savefs -o -x -z2 -j" +
                                   std::to_string(all) + " " + file + " $dev >/dev/null 2>&1; rc=$?; losetup -d $dev; exit $rc"});
      r.archiveBytes = fs::exists(file) ? fs::file_size(file) : 0;
      PrintRow(r, used);
      if (ours3 > 0 && r.m.seconds > 0 && r.m.ok) std::printf("%-6s ratio ours(level 3)/fsarchiver -z2: %.2f\n", k.name.c_str(), ours3 / r.m.seconds);
      fs::remove(file);
    }
  }
  // Only the restore target goes; the data folder and the test disks stay for the next run to
  // reuse. The exit code is 0 even when rows were marked FAILED, so a script has to read the
  // table.
  fs::remove(target);
  return 0;
}
