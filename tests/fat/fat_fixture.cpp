// fat_fixture.cpp --- FAT volumes for the FAT module's tests
#include "tests/fat/fat_fixture.h"
#include "tests/support/memory_disk.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "fsnone/fs_none.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/support/volume.h"

namespace fattest {

namespace fs = std::filesystem;

// The processor table holds the modules these tests drive.
class RegisterProcessors : public testing::Environment {
 public:
  // Runs once before the first test, so that records of these kinds find their processor when an
  // operation is started. FAT12 volumes go under the FAT16 one.
  void SetUp() override {
    volcore::RegisterNoFSProcessor();
    volcore::RegisterFAT16Processor();
    volcore::RegisterFAT32Processor();
  }
};
// Initialised before main, and so before the tests are run. GoogleTest takes ownership of the
// environment, so nothing here deletes it.
const testing::Environment* const kRegistered = testing::AddGlobalTestEnvironment(new RegisterProcessors);

namespace {

// An empty configuration file keeps the settings of the user's own mtools out of the tests. The
// options are built on the first call and shared afterwards.
const stvtest::RunOptions& MtoolsEnv() {
  static const stvtest::RunOptions options{.env = {{"MTOOLS_SKIP_CHECK", "1"}, {"MTOOLSRC", "/dev/null"}}};
  return options;
}

// A xorshift generator: the same size and seed give the same bytes on each run, and different
// seeds give different contents, so data from a wrong cluster shows. The state must not be 0,
// where it would stay; the small seeds used here keep it clear of that.
std::string Pattern(size_t bytes, int seed) {
  std::string s(bytes, '\0');
  uint32_t x = 2463534242u + seed;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

void Put(const std::string& image, const std::string& dir, const std::string& path, const std::string& data) {
  std::string src = dir + "/put.tmp";
  // The stream is a temporary, closed at the end of this statement, so the data is complete on
  // disk before mcopy reads it.
  std::ofstream(src, std::ios::binary) << data;
  Mtools({"mcopy", "-o", "-i", image, src, "::/" + path});
  fs::remove(src);
}

}  // namespace

void Mtools(const std::vector<std::string>& argv) { stvtest::run_checked(argv, MtoolsEnv()); }

std::string MakePopulated(const std::string& dir, const VolumeSpec& spec, std::map<std::string, std::string>* files) {
  std::string image = dir + "/" + spec.name + ".img";
  stvtest::make_image(image, uint64_t{spec.sectors} * 512);
  int bits = spec.kind == stvtest::FsKind::Fat12 ? 12 : spec.kind == stvtest::FsKind::Fat16 ? 16 : 32;
  std::vector<std::string> argv = {"mkfs.fat", "-F", std::to_string(bits), "-s", std::to_string(spec.spc),
                                   "-f", std::to_string(spec.fats), "-n", "ORIGINAL", "-i", "12345678"};
  // 112 entries of 32 bytes fill seven sectors. FAT32 has no root area of fixed size, so the
  // option is left out there.
  if (bits != 32) argv.insert(argv.end(), {"-r", "112"});
  argv.push_back(image);
  stvtest::run_checked(argv);

  std::map<std::string, std::string> tree;
  // Writes to the image and to `tree` together, so `tree` remains the expected content. A later
  // mdel needs its own erase.
  auto put = [&](const std::string& path, const std::string& data) {
    Put(image, dir, path, data);
    tree[path] = data;
  };
  // Parents come first, since mmd creates only the last folder of a path.
  Mtools({"mmd", "-i", image, "::/Documents and Settings"});
  Mtools({"mmd", "-i", image, "::/Documents and Settings/A rather long folder name"});
  Mtools({"mmd", "-i", image, "::/EMPTYDIR"});
  Mtools({"mmd", "-i", image, "::/BIG"});
  put("README.TXT", "hello\n");
  put("EMPTY.DAT", "");
  put("Documents and Settings/Long file name with spaces.txt", Pattern(3000, 1));
  put("Documents and Settings/A rather long folder name/deep.bin", Pattern(70000, 2));
  // Fragmentation: fill, delete every other file, then write one that spans the holes.
  for (int i = 0; i < 6; ++i) put("BIG/PIECE" + std::to_string(i) + ".BIN", Pattern(5000 + 700 * i, 10 + i));
  // Removes pieces 0, 2 and 4, which leaves holes of 5000, 6400 and 7800 bytes between live files.
  // Even together they are smaller than the 40000 bytes written next.
  for (int i = 0; i < 6; i += 2) {
    Mtools({"mdel", "-i", image, "::/BIG/PIECE" + std::to_string(i) + ".BIN"});
    tree.erase("BIG/PIECE" + std::to_string(i) + ".BIN");
  }
  put("BIG/FRAGMENTED.BIN", Pattern(40000, 3));
  // Enough root entries that a deleted one sits between live ones.
  for (int i = 0; i < 12; ++i) put("ROOTFILE" + std::to_string(i) + ".TXT", Pattern(100 + i, 20 + i));
  Mtools({"mdel", "-i", image, "::/ROOTFILE3.TXT"});
  tree.erase("ROOTFILE3.TXT");

  if (spec.secondFatActive) {
    // Mirroring off, FAT 1 active: make FAT 1 the full copy, and spoil FAT 0 so
    // that reading the wrong one shows.
    const std::string whole = stvtest::read_whole(image);
    std::vector<uint8_t> bytes(whole.begin(), whole.end());
    Geometry g = ReadGeometry(bytes);
    // In this flags word 0x80 turns mirroring off, and the low four bits give the number of the
    // active FAT. It is set after the last mtools command, so both FATs were still being kept
    // alike while the files were written.
    le::put16(bytes.data() + 40, 0x80 | 1);
    // Starts 8 bytes in, which leaves the two reserved FAT32 entries 0 and 1 in place and clears
    // the entries from cluster 2 on.
    std::fill(bytes.begin() + size_t{g.reserved} * 512 + 8, bytes.begin() + size_t{g.reserved + g.fatSectors} * 512, 0);
    // Opening with `in` as well keeps the file from being truncated; the whole image is then
    // written over itself.
    std::ofstream(image, std::ios::binary | std::ios::in).write(reinterpret_cast<char*>(bytes.data()), bytes.size());
  }
  if (files) *files = tree;
  return image;
}

std::unique_ptr<volcore::MemoryDevice> Load(const std::string& image) { return stvtest::load_disk(image); }

void Save(const volcore::MemoryDevice& device, const std::string& image, uint64_t offset, uint64_t bytes) {
  stvtest::save_disk(device, image, offset, bytes);
}

volcore::PartitionInformation Record(volcore::simpledisk* device, uint32_t start, uint32_t sectors, uint8_t kind) {
  return stvtest::partition_record(device, start, sectors, kind);
}

std::map<std::string, std::string> ReadTree(const std::string& image, const std::string& scratch) {
  // Anything left from an earlier call would show up as a file of the image. The folder is deleted
  // with all its contents, so it must be one the test can spare.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  Mtools({"mcopy", "-s", "-n", "-i", image, "::/", scratch});
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(scratch)) {
    // Folders are passed over, so an empty one leaves no trace in the result.
    if (!e.is_regular_file()) continue;
    // The keys are paths relative to the root, in the form MakePopulated uses, so the two maps can
    // be compared directly.
    tree[fs::relative(e.path(), scratch).string()] = stvtest::read_whole(e.path());
  }
  return tree;
}

bool FsckClean(const std::string& image, std::string* output) {
  // With -n fsck.fat changes nothing on the image. An unclean volume is an answer here, not a
  // failure of the test run.
  stvtest::RunResult r = stvtest::run({"fsck.fat", "-n", image});
  if (output) *output = r.output();
  return r.ok();
}

Geometry ReadGeometry(const std::vector<uint8_t>& bytes, uint32_t start) {
  const uint8_t* bs = bytes.data() + size_t{start} * 512;
  Geometry g{};
  g.spc = bs[13];
  g.reserved = le::get16(bs + 14);
  g.fats = bs[16];
  uint32_t rootEntries = le::get16(bs + 17);
  // A 16-bit total of 0 means that the count is in the 32-bit field.
  uint32_t total = le::get16(bs + 19) ? le::get16(bs + 19) : le::get32(bs + 32);
  // FAT32 leaves the 16-bit FAT size at 0, and that is what tells it apart here.
  g.fat32 = le::get16(bs + 22) == 0;
  g.fatSectors = g.fat32 ? le::get32(bs + 36) : le::get16(bs + 22);
  g.rootSectors = rootEntries / 16;
  // Relative to the start of the volume: a caller with a partition further in must add `start`
  // itself.
  g.firstData = g.reserved + g.fats * g.fatSectors + g.rootSectors;
  // Sectors that do not fill a whole cluster drop out. The valid cluster numbers are 2 to clusters
  // + 1.
  g.clusters = (total - g.firstData) / g.spc;
  g.fat12 = !g.fat32 && g.clusters < 4085;
  // The number counts only while mirroring is off: 0x81 gives FAT 1, but 0x01 gives 0.
  g.activeFat = g.fat32 && (le::get16(bs + 40) & 0x80) ? le::get16(bs + 40) & 0xF : 0;
  return g;
}

uint32_t FatEntry(const std::vector<uint8_t>& bytes, const Geometry& g, uint32_t fat, uint32_t n, uint32_t start) {
  const uint8_t* t = bytes.data() + (size_t{start} + g.reserved + size_t{fat} * g.fatSectors) * 512;
  // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
  if (g.fat32) return le::get32(t + size_t{n} * 4) & 0x0FFFFFFF;
  if (!g.fat12) return le::get16(t + size_t{n} * 2);
  // FAT12 packs two entries into three bytes. Entry 4 is the low 12 bits of the word at byte 6,
  // entry 5 the high 12 bits of the word at byte 7.
  uint32_t w = le::get16(t + size_t{n} * 3 / 2);
  return (n & 1) ? w >> 4 : w & 0xFFF;
}

// Has no `start`, unlike FatEntry: the volume must begin at the first byte.
void SetFatEntry(std::vector<uint8_t>& bytes, const Geometry& g, uint32_t fat, uint32_t n, uint32_t value) {
  uint8_t* t = bytes.data() + (size_t{g.reserved} + size_t{fat} * g.fatSectors) * 512;
  if (g.fat32) {
    le::put32(t + size_t{n} * 4, value);
  } else if (!g.fat12) {
    le::put16(t + size_t{n} * 2, static_cast<uint16_t>(value));
  } else {
    uint8_t* p = t + size_t{n} * 3 / 2;
    uint32_t w = le::get16(p);
    // Keeps the four bits that belong to the neighbouring entry. Writing 0xABC to an odd entry
    // turns the word 0x1235 into 0xABC5; for an even entry the same word becomes 0x1ABC.
    w = (n & 1) ? (w & 0xF) | ((value & 0xFFF) << 4) : (w & 0xF000) | (value & 0xFFF);
    le::put16(p, static_cast<uint16_t>(w));
  }
}

}  // namespace fattest
