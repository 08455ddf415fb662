// ext2_fixture.cpp --- ext2/ext3 test volumes made by mke2fs and read back by
// e2fsck, dumpe2fs and debugfs
#include "tests/ext2fs/ext2_fixture.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace exttest {

namespace {

void Write(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// A linear congruential generator whose top eight bits give each byte. The same length and seed
// always give the same bytes, and the unsigned arithmetic wraps by definition.
std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Pass the system call's result directly, because the message reads errno and another call in
// between could change it.
void Require(bool ok, const std::string& what) {
  if (!ok) throw stvtest::FixtureError("cannot make the test tree: " + what + ": " + std::strerror(errno));
}

// Builds the source tree that every volume is filled from. The tests rely on its details:
// a/file.txt has two names, and everything outside a/ is compared by stat only, so a new entry
// there also needs a line in CompareTree.
void MakeTreeAt(const fs::path& root) {
  Write(root / "a/file.txt", "hello from the tree\n");
  fs::create_directories(root / "a/b");
  fs::create_hard_link(root / "a/file.txt", root / "a/b/hard.txt");
  // Eight bytes of target fit in the inode itself, so this link needs no data block.
  fs::create_symlink("file.txt", root / "a/fast");
  // Longer than the 60 bytes an inode holds: the target takes a block.
  fs::create_symlink(std::string(100, 'x') + "/target", root / "a/slow");
  // With 1 KiB blocks this takes 293 blocks, more than the 12 direct and 256 single indirect ones,
  // so the double indirect block is used as well.
  Write(root / "a/b/c/random.bin", Pattern(300000, 1));
  Write(root / "a/b/c/small.txt", "small\n");
  Require(mkfifo((root / "fifo").c_str(), 0644) == 0, "mkfifo");
  // Making device nodes normally needs root on Linux; without the privilege Require throws and no
  // tree is made.
  Require(mknod((root / "cdev").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0, "mknod c");
  Require(mknod((root / "bdev").c_str(), S_IFBLK | 0644, makedev(7, 0)) == 0, "mknod b");
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  Require(s >= 0, "socket");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (root / "sock").string();
  // Strictly less, to leave room for the terminating zero that the memcpy below copies along.
  Require(socketPath.size() < sizeof address.sun_path, "socket path too long");
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // bind is what creates the socket's directory entry, and the entry stays after the descriptor is
  // closed.
  Require(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "bind");
  close(s);
  // 5 GiB, all hole but its last three bytes: reached through the triple
  // indirect block with 1 KiB blocks, and it needs large_file.
  fs::create_directories(root / "sparse");
  // resize_file needs an existing file, so an empty one is made first.
  std::ofstream(root / "sparse/big", std::ios::binary).close();
  fs::resize_file(root / "sparse/big", (uint64_t{5} << 30) - 3);
  // Append mode keeps the hole; opening for plain output would truncate the file. The three bytes
  // bring the size to exactly 5368709120.
  std::ofstream(root / "sparse/big", std::ios::binary | std::ios::app).write("end", 3);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Blank lines are kept as empty strings, and a final newline adds no extra line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The key must start the line and include enough text to be unique, as the first match wins. A
// missing key throws, unlike in HeaderField, which returns an empty string.
uint32_t HeaderNumber(const std::string& header, const std::string& key) {
  for (const std::string& line : Lines(header))
    if (line.rfind(key, 0) == 0) return static_cast<uint32_t>(std::stoul(line.substr(line.find(':') + 1)));
  throw stvtest::FixtureError("dumpe2fs has no '" + key + "'");
}

// debugfs stat text without the inode number and the block list, which a
// copy into another layout changes.
std::string WithoutNumbers(const std::string& stat) {
  std::string out;
  // Set by the BLOCKS: heading to drop the one line after it, which holds the block list. The
  // heading itself stays in the text.
  bool blocks = false;
  for (std::string line : Lines(stat)) {
    if (blocks) {
      blocks = false;
      continue;
    }
    // Cuts the line's front, where the inode number is, and keeps it from "Type:" on.
    if (line.rfind("Inode:", 0) == 0) line = line.substr(line.find("Type:"));
    if (line.rfind("BLOCKS:", 0) == 0) blocks = true;
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Builds the tree on the first call and returns the same path afterwards, so all volumes in a test
// run share it. It must not be modified by a test, since CompareTree also uses it as the
// reference.
const std::string& Tree() {
  // Declared before the path because the initializer below uses it.
  static stvtest::TempDir dir;
  static const std::string path = [] {
    MakeTreeAt(fs::path(dir.path()) / "tree");
    return dir.file("tree");
  }();
  return path;
}

std::string MakeVolume(const std::string& dir, const VolumeSpec& spec, const std::vector<std::string>& extraArgs) {
  const std::string image = dir + "/" + spec.name + ".img";
  // Widened before the shift so that sizes of 4096 MiB and more do not overflow 32 bits; 8 gives
  // 8388608 bytes.
  stvtest::make_image(image, uint64_t{spec.megabytes} << 20);
  // The leading "none" clears mke2fs's default features, so the volume has just the listed ones
  // whatever the local configuration says. Groups of 1024 blocks give even a small image several
  // groups: 8 MiB with 1 KiB blocks has eight.
  std::vector<std::string> argv = {"mke2fs", "-q", "-F", "-t", spec.ext3 ? "ext3" : "ext2", "-I", "128", "-O",
                                   spec.ext3 ? "none,sparse_super,filetype,large_file,has_journal"
                                             : "none,sparse_super,filetype,large_file",
                                   "-b", std::to_string(spec.blockSize), "-g", "1024", "-d", Tree()};
  // Extra options go before the image, which has to stay the last argument.
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  argv.push_back(image);
  stvtest::run_checked(argv);
  return image;
}

std::unique_ptr<volcore::MemoryDevice> Load(const std::string& image, uint32_t sectorSize) {
  std::ifstream in(image, std::ios::binary);
  std::vector<uint8_t> bytes(fs::file_size(image));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return std::make_unique<volcore::MemoryDevice>(std::move(bytes), sectorSize);
}

// Writes part of the device to a file, for instance one partition for e2fsck. A bytes value of 0
// means everything from offset to the end. The range is not checked here, so the caller must keep
// offset + bytes within the device.
void Save(const volcore::MemoryDevice& device, const std::string& image, uint64_t offset, uint64_t bytes) {
  if (bytes == 0) bytes = device.bytes().size() - offset;
  // Sparse: runs of zeros are skipped, so large volumes cost little disk.
  std::ofstream out(image, std::ios::binary | std::ios::trunc);
  constexpr uint64_t kPiece = 65536;
  const uint8_t* data = device.bytes().data() + offset;
  for (uint64_t at = 0; at < bytes; at += kPiece) {
    // The last piece may be shorter: 200000 bytes are handled as three pieces of 65536 and one of
    // 3392.
    const uint64_t n = std::min(kPiece, bytes - at);
    const bool zero = std::all_of(data + at, data + at + n, [](uint8_t b) { return b == 0; });
    // Seeking past the end without writing leaves a hole that reads back as zeros.
    if (zero) out.seekp(static_cast<std::streamoff>(n), std::ios::cur);
    else out.write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(n));
  }
  // Closing flushes the buffered data before the size is set. The resize is needed because a final
  // seek alone does not extend the file, so trailing zeros would be missing.
  out.close();
  fs::resize_file(image, bytes);
}

volcore::PartitionInformation Record(volcore::simpledisk* device, uint32_t start, uint32_t sectors,
                                     uint8_t kind) {
  volcore::PartitionInformation r;
  volcore::InitPartitionInfo(r);
  r.device = device;
  // The device may be null; the record then gets 512-byte sectors.
  r.sectorSize = device ? device->sectorSize : 512;
  r.startSector = start;
  r.sectorCount = sectors;
  r.kind = kind;
  return r;
}

Fsck E2fsck(const std::string& image, const std::vector<std::string>& args) {
  // -f forces a full check even if the volume is marked clean, and -n answers no to every
  // question, so the image is not changed.
  std::vector<std::string> argv = {"e2fsck", "-fn"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(image);
  stvtest::RunResult r = stvtest::run(argv);
  Fsck f{r.ok(), r.output()};
  // Anything beyond the passes, the summary and the tool's notes is a finding.
  for (const std::string& line : Lines(r.out)) {
    // The note about 128-byte inodes is expected, since MakeVolume asks for that inode size with
    // -I 128.
    if (line.empty() || line.rfind("Pass ", 0) == 0 || line.find(" files (") != std::string::npos ||
        line.find("128-byte inodes cannot handle dates") != std::string::npos)
      continue;
    f.clean = false;
  }
  return f;
}

// Lets e2fsck repair a scratch copy, so the image itself stays as it was, and returns the raw exit
// code: 0 means nothing to fix, 1 means errors were corrected. An existing scratch file is
// overwritten and then removed.
int E2fsckFix(const std::string& image, const std::string& scratch) {
  fs::copy_file(image, scratch, fs::copy_options::overwrite_existing);
  const int code = stvtest::run({"e2fsck", "-fy", scratch}).exit_code;
  fs::remove(scratch);
  return code;
}

std::string HeaderField(const std::string& header, const std::string& key) {
  for (const std::string& line : Lines(header)) {
    if (line.rfind(key, 0) != 0) continue;
    // The search starts after the colon and skips the padding. A key with nothing after it gives
    // an empty string, the same as a missing key.
    const size_t value = line.find_first_not_of(' ', line.find(':') + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return {};
}

Dump DumpE2fs(const std::string& image, bool withBlocks) {
  Dump d{};
  // -h prints the superblock part only; the group listing takes a second run below, made only when
  // the caller wants blocks.
  d.header = stvtest::run_checked({"dumpe2fs", "-h", image}).out;
  d.blockCount = HeaderNumber(d.header, "Block count:");
  d.freeBlocks = HeaderNumber(d.header, "Free blocks:");
  d.freeInodes = HeaderNumber(d.header, "Free inodes:");
  d.blocksPerGroup = HeaderNumber(d.header, "Blocks per group:");
  d.firstDataBlock = HeaderNumber(d.header, "First block:");
  d.blockSize = HeaderNumber(d.header, "Block size:");
  d.inodeCount = HeaderNumber(d.header, "Inode count:");
  d.inodesPerGroup = HeaderNumber(d.header, "Inodes per group:");
  d.reservedBlocks = HeaderNumber(d.header, "Reserved block count:");
  d.features = HeaderField(d.header, "Filesystem features:");
  // A volume without a journal has no such line, so this one is read through HeaderField and
  // counts as 0 instead of throwing.
  const std::string journal = HeaderField(d.header, "Total journal blocks:");
  d.journalBlocks = journal.empty() ? 0 : static_cast<uint32_t>(std::stoul(journal));
  if (!withBlocks) return d;
  // Starts with every block as used and then erases the free ranges. Blocks that no group covers,
  // such as block 0 when the first data block is 1, therefore stay in the set.
  for (uint32_t b = 0; b < d.blockCount; ++b) d.usedBlocks.insert(b);
  const std::string groups = stvtest::run_checked({"dumpe2fs", image}).out;
  for (const std::string& line : Lines(groups)) {
    // The primary copy is not labelled "Backup", so superblockCopies holds the backups only.
    const size_t backup = line.find("Backup superblock at ");
    if (backup != std::string::npos) {
      // 21 is the length of "Backup superblock at ", and of "Group descriptors at " below.
      const uint32_t start = static_cast<uint32_t>(std::stoul(line.substr(backup + 21)));
      const size_t at = line.find("Group descriptors at ");
      const std::string range = line.substr(at + 21);
      const uint32_t first = static_cast<uint32_t>(std::stoul(range));
      // Without a dash, npos + 1 wraps to 0 and the same number is read again, giving a count of
      // one block. A range of 2-5 gives four.
      const uint32_t last = static_cast<uint32_t>(std::stoul(range.substr(range.find('-') + 1)));
      d.superblockCopies.push_back({start, last - first + 1});
    }
    const size_t free = line.find("  Free blocks: ");
    // The text must start the line, which keeps out other lines that mention free blocks. 15 below
    // is its length.
    if (free != 0) continue;
    std::string list = line.substr(15);
    std::istringstream items(list);
    for (std::string item; std::getline(items, item, ',');) {
      // A full group has no numbers in its list, and stoul would throw on a blank item.
      if (item.find_first_of("0123456789") == std::string::npos) continue;
      const uint32_t a = static_cast<uint32_t>(std::stoul(item));
      const size_t dash = item.find('-');
      const uint32_t b = dash == std::string::npos ? a : static_cast<uint32_t>(std::stoul(item.substr(dash + 1)));
      // Both ends belong to the range: "1035-1040" erases six blocks, and a single number erases
      // one.
      for (uint32_t x = a; x <= b; ++x) d.usedBlocks.erase(x);
    }
  }
  return d;
}

// Opens the image read-only, as -w is not given. Only standard output is returned and the exit
// status is ignored, so callers notice a failed request by the text they cannot parse.
std::string Debugfs(const std::string& image, const std::string& request) {
  return stvtest::run({"debugfs", "-R", request, image}).out;
}

// Returns an empty string when the trees match, otherwise a text describing the differences. File
// contents are compared under /a only; special files and the 5 GiB sparse file are compared by
// their stat output, which avoids extracting them. The scratch directory is wiped before and
// after, so it must hold nothing else.
std::string CompareTree(const std::string& original, const std::string& copy, const std::string& scratch,
                        bool renumbered) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  stvtest::RunResult dump = stvtest::run({"debugfs", "-R", "rdump /a " + scratch, copy});
  std::string differences;
  stvtest::RunResult diff =
      stvtest::run({"diff", "-r", "--no-dereference", Tree() + "/a", scratch + "/a"});
  if (!diff.ok()) differences += "rdump differs:\n" + diff.output() + dump.err;
  // One debugfs run per image answers every stat.
  const std::string requests = scratch + "/requests";
  std::ofstream list(requests);
  for (const char* path : {"/fifo", "/cdev", "/bdev", "/sock", "/sparse/big", "/a/file.txt", "/a/slow",
                           "/a/fast", "/lost+found"})
    list << "stat " << path << "\n";
  // The list must be flushed to disk before debugfs reads it.
  list.close();
  std::string a = stvtest::run({"debugfs", "-f", requests, original}).out;
  std::string b = stvtest::run({"debugfs", "-f", requests, copy}).out;
  // Set this when the copy may have moved inodes or blocks; otherwise the numbers have to match as
  // well.
  if (renumbered) {
    a = WithoutNumbers(a);
    b = WithoutNumbers(b);
  }
  if (a != b) differences += "stat differs:\n" + a + "\n" + b + "\n";
  fs::remove_all(scratch);
  return differences;
}

volcore::FormatParameters FormatParams(uint8_t kind, uint8_t blockSectors) {
  volcore::FormatParameters f;
  // Fills in the defaults first, so it must come before the two assignments.
  volcore::InitFormatParams(f);
  f.kind = kind;
  f.clusterSize = blockSectors;
  return f;
}

}  // namespace exttest
