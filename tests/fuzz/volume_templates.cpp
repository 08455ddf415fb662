// Volume templates of the FAT, NTFS and ReiserFS targets.
#include "tests/fuzz/volume_templates.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <unistd.h>

#include "generic/partition_info.h"
#include "library/endian.h"
#include "reiserfs/reiserfs_ondisk.h"
#include "tests/support/file_system.h"
#include "tests/support/reiser_synth.h"
#include "tests/support/temp_dir.h"

namespace stvfuzz {

namespace {

namespace fs = std::filesystem;

// Builds pristine volume images with real mkfs tools and lists, for each, the sector ranges that
// hold its metadata. Each template function gets its bytes through Make, then parses them to find
// those ranges, so the list follows the layout the tool chose. The templates are built once per
// process and shared as constants. A target copies one, damages the copy with LayOver, and hands
// the returned list to PutBack before the next input. Range order matters, since seeds name a
// range by its position.
std::string Pattern(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    // The arithmetic wraps at 32 bits and bits 16-23 are taken, as the low bits of such a
    // generator repeat quickly. Seed 1 becomes 0x41C67EA6, giving the byte 0xC6.
    seed = seed * 1103515245 + 12345;
    c = static_cast<char>(seed >> 16);
  }
  return s;
}

std::vector<uint8_t> Load(const std::string& path) {
  // One read: the largest template is 35 MB.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // The stream was opened at its end, so tellg() is the file size; the read must first seek back
  // to 0.
  std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
  in.seekg(0).read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The volume's bytes: from the template folder when it has them, else made
// now by `make` on an image of `bytes` zeros (and stored there for the other
// processes of the run).
std::vector<uint8_t> Make(const std::string& name, uint64_t bytes,
                          const std::function<void(const stvtest::Volume&)>& make) {
  const char* keep = std::getenv("STV_FUZZ_TEMPLATES");
  const std::string kept = keep && *keep ? std::string(keep) + "/" + name + ".img" : "";
  // Only the name is looked up: after a change to a template's recipe or size, a kept image must
  // be deleted or it is still used.
  if (!kept.empty() && fs::exists(kept)) return Load(kept);
  stvtest::TempDir dir;
  const std::string image = stvtest::make_image(dir.file(name + ".img"), bytes);
  make(stvtest::Volume{.image = image});
  if (!kept.empty()) {
    fs::create_directories(keep);
    // Copied under a name unique to this process, then renamed, so another process finds either no
    // image or a complete one, never half a copy.
    const std::string partial = kept + "." + std::to_string(getpid());
    fs::copy_file(image, partial, fs::copy_options::overwrite_existing);
    fs::rename(partial, kept);
  }
  // Read before dir goes out of scope, which is when the temporary image goes too.
  return Load(image);
}

std::vector<uint8_t> Make(const std::string& name, uint64_t bytes, const stvtest::FsSpec& spec) {
  return Make(name, bytes, [&](const stvtest::Volume& v) { stvtest::make_fs(v, spec); });
}

const stvtest::Tree& FatFiles() {
  // Folders first: their clusters then lead the data area.
  static const stvtest::Tree files = {
      stvtest::Folder("DOCS"), stvtest::Folder("DOCS/A rather long folder name"), stvtest::Folder("EMPTY"),
      stvtest::File("README.TXT", "hello\n"), stvtest::File("EMPTY.DAT", ""),
      stvtest::File("DOCS/Long file name with spaces.txt", Pattern(3000, 1)),
      stvtest::File("DOCS/A rather long folder name/DEEP.BIN", Pattern(9000, 2)),
      stvtest::File("BIG.BIN", Pattern(20000, 3))};
  return files;
}

VolumeTemplate FatTemplate(const std::string& name, stvtest::FsKind kind, uint32_t sectors) {
  VolumeTemplate t;
  t.name = name;
  // FAT12 shares the kind kFsFat16; only FAT32 has its own.
  t.kind = kind == stvtest::FsKind::Fat32 ? volcore::kFsFat32 : volcore::kFsFat16;
  t.bytes = Make(name, uint64_t{sectors} * 512,
                 {.kind = kind, .label = "FUZZ", .cluster_size = 512, .hidden_sectors = 0,
                  .extra_args = {"-i", "5EED0001"}, .files = FatFiles()});
  const uint8_t* b = t.bytes.data();
  const uint32_t reserved = le::get16(b + 14), fats = b[16], rootEntries = le::get16(b + 17);
  // FAT32 leaves the 16-bit FAT size at zero and keeps the real one in the 32-bit field at 36.
  const uint32_t fatSectors = le::get16(b + 22) ? le::get16(b + 22) : le::get32(b + 36);
  // Entries take 32 bytes, rounded up to whole sectors: 512 entries give 32 sectors. FAT32 has 0
  // entries, so 0 sectors and no root range below.
  const uint32_t rootSectors = (rootEntries * 32 + 511) / 512;
  const uint32_t firstData = reserved + fats * fatSectors + rootSectors;
  t.metadata.push_back({0, 1});
  if (reserved > 1) t.metadata.push_back({1, reserved - 1});
  // The files are small: their FAT entries sit in the first sectors of each FAT.
  for (uint32_t f = 0; f < fats; ++f) t.metadata.push_back({reserved + f * fatSectors, std::min(fatSectors, 4u)});
  if (rootSectors) t.metadata.push_back({reserved + fats * fatSectors, rootSectors});
  // b[13] is the sectors per cluster. These eight ranges must stay last: make_seeds finds the
  // first data cluster at size() - 8 and the FAT12/16 root at size() - 9.
  for (uint32_t c = 0; c < 8; ++c) t.metadata.push_back({firstData + c * b[13], b[13]});
  return t;
}

// One MFT record of the template with its update sequence undone.
std::vector<uint8_t> MftRecord(const VolumeTemplate& t, uint64_t mftByte, uint32_t recordBytes, uint32_t n) {
  std::vector<uint8_t> r(t.bytes.begin() + mftByte + uint64_t{n} * recordBytes,
                         t.bytes.begin() + mftByte + uint64_t{n + 1} * recordBytes);
  // The count includes the sequence number itself, so entries 1 to count - 1 hold the true last
  // two bytes of each sector. With a count of 3, a 1024-byte record gets bytes 510 and 1022 back.
  const uint32_t usa = le::get16(r.data() + 4), count = le::get16(r.data() + 6);
  for (uint32_t i = 1; i < count && i * 512 <= recordBytes; ++i)
    std::memcpy(r.data() + i * 512 - 2, r.data() + usa + 2 * i, 2);
  return r;
}

// First run of the record's non-resident attribute of `type`: {first cluster,
// clusters}, or {0, 0} when there is none.
std::pair<uint64_t, uint64_t> FirstRun(const std::vector<uint8_t>& r, uint32_t type) {
  for (uint32_t at = le::get16(r.data() + 0x14); at + 16 <= r.size();) {
    const uint32_t t = le::get32(r.data() + at), length = le::get32(r.data() + at + 4);
    // Stops at the end marker, at a length too short for a header (zero would loop forever), or at
    // an attribute running past the record.
    if (t == 0xFFFFFFFF || length < 16 || at + length > r.size()) break;
    if (t == type && r[at + 8]) {
      const uint8_t* run = r.data() + at + le::get16(r.data() + at + 0x20);
      // The low four bits give the size of the length field, the high four that of the offset
      // field. Bytes 21 08 34 12 mean 8 clusters from cluster 0x1234.
      const uint32_t lengthBytes = run[0] & 15, offsetBytes = run[0] >> 4;
      uint64_t clusters = 0, lcn = 0;
      for (uint32_t i = 0; i < lengthBytes; ++i) clusters |= uint64_t{run[1 + i]} << (8 * i);
      // Offsets are relative to the previous run; the first counts from 0, so it is the cluster
      // number itself and needs no sign extension.
      for (uint32_t i = 0; i < offsetBytes; ++i) lcn |= uint64_t{run[1 + lengthBytes + i]} << (8 * i);
      return {lcn, clusters};
    }
    at += length;
  }
  return {0, 0};
}

VolumeTemplate NtfsTemplate() {
  VolumeTemplate t;
  t.name = "ntfs";
  t.kind = volcore::kFsNtfs;
  t.bytes = Make("ntfs", 4 << 20, {.kind = stvtest::FsKind::Ntfs, .label = "FUZZ", .cluster_size = 4096,
                                   .hidden_sectors = 0,
                                   .files = {stvtest::File("a.txt", Pattern(10000, 4)), stvtest::File("b.txt", "bee"),
                                             stvtest::File("c.bin", Pattern(70000, 5))}});
  const uint8_t* b = t.bytes.data();
  const uint32_t spc = b[13];
  const int8_t size = static_cast<int8_t>(b[0x40]);
  // A negative value is a power of two in bytes, so 0xF6 (-10) means 1024; a positive one counts
  // clusters.
  const uint32_t recordBytes = size < 0 ? 1u << -size : size * spc * 512;
  const uint64_t mftSector = le::get64(b + 0x30) * spc;
  const uint32_t recordSectors = recordBytes / 512;
  t.metadata.push_back({0, 1});
  // Records 0-95 in groups of four: the system files and the user files.
  for (uint32_t g = 0; g < 24; ++g)
    t.metadata.push_back({static_cast<uint32_t>(mftSector + g * 4 * recordSectors), 4 * recordSectors});
  const uint64_t mftByte = mftSector * 512;
  // The MFT's own bitmap, the volume's cluster bitmap and the root folder's index blocks. One that
  // is resident or absent yields no clusters and adds no range; the others are capped at 8
  // sectors.
  for (auto [record, type] : {std::pair{0u, 0xB0u}, {6u, 0x80u}, {5u, 0xA0u}}) {
    auto [lcn, clusters] = FirstRun(MftRecord(t, mftByte, recordBytes, record), type);
    if (clusters) t.metadata.push_back({static_cast<uint32_t>(lcn * spc), static_cast<uint32_t>(std::min<uint64_t>(clusters * spc, 8))});
  }
  return t;
}

VolumeTemplate ReiserTemplate() {
  namespace rs = volcore::reiser;
  VolumeTemplate t;
  t.name = "reiserfs";
  t.kind = volcore::kFsReiser;
  // Just above the smallest volume with the standard journal (8216 blocks); a
  // smaller journal would make mkreiserfs write the relocated-journal magic,
  // which the module refuses.
  t.bytes = Make("reiserfs", 33 << 20, [](const stvtest::Volume& v) {
    // mkfs makes an empty file system first; the entries are then written into it by
    // synthesise_reiserfs, not through the spec's files.
    stvtest::make_fs(v, {.kind = stvtest::FsKind::Reiserfs});
    using E = stvtest::ReiserEntry;
    std::vector<E> entries = {{"docs", E::Folder},
                              {"docs/tail.txt", E::File, "kept in a tail\n"},
                              {"docs/big.bin", E::File, Pattern(3 * 4096 + 100, 6)},
                              {"docs/holey.bin", E::File, Pattern(4096, 7) + std::string(8192, '\0') + "end"},
                              {"hard", E::HardLink, "docs/tail.txt"},
                              {"sym", E::Symlink, "docs/tail.txt"},
                              {"tty", E::CharDevice, "", 0x0501},
                              {"many", E::Folder}};
    for (int i = 0; i < 12; ++i) entries.push_back({"many/f" + std::to_string(i), E::File, Pattern(40 + i, i)});
    // Small nodes: a tree of height 3 with several internal nodes.
    stvtest::synthesise_reiserfs(v, entries, {.leaf_items = 3, .node_children = 4, .gap_every = 3});
  });
  const uint8_t* s = t.bytes.data() + rs::kSuperblockOffset;
  const uint32_t bs = le::get16(s + rs::sb::kBlockSize), spb = bs / 512, sbBlock = rs::kSuperblockOffset / bs;
  // Turns a block number into sectors: with 4096-byte blocks spb is 8, so block 16 starts at
  // sector 128.
  const auto block = [&](uint32_t b) { return SectorRange{b * spb, spb}; };
  t.metadata.push_back(block(sbBlock));
  t.metadata.push_back(block(sbBlock + 1));  // the one bitmap block
  // The journal header lies in the block just after the journal; only its first sector is listed.
  const uint32_t header = le::get32(s + rs::sb::kJournalFirst) + le::get32(s + rs::sb::kJournalSize);
  t.metadata.push_back({header * spb, 1});
  // The tree, breadth first from the root: internal nodes, then leaves.
  std::vector<uint32_t> nodes = {le::get32(s + rs::sb::kRootBlock)};
  // The list is both queue and result and grows while it is walked, hence the index. At 64 nodes
  // no more are expanded, but those already queued are kept.
  for (size_t i = 0; i < nodes.size() && nodes.size() < 64; ++i) {
    const uint8_t* n = t.bytes.data() + uint64_t{nodes[i]} * bs;
    const uint32_t level = le::get16(n + rs::node::kLevel), items = le::get16(n + rs::node::kItemCount);
    // An internal node with n keys has n + 1 children, so c runs up to items itself; the child
    // pointers follow the head and all the keys.
    if (level > rs::node::kLeafLevel)
      for (uint32_t c = 0; c <= items; ++c)
        nodes.push_back(le::get32(n + rs::node::kHeadSize + items * rs::node::kKeySize + c * rs::node::kChildSize));
  }
  for (uint32_t b : nodes) t.metadata.push_back(block(b));
  // The journal's first transaction: its descriptor block and the start of
  // its commit block (one logged block between). Last, so that the ranges
  // before keep their numbers.
  const uint32_t journalFirst = le::get32(s + rs::sb::kJournalFirst);
  t.metadata.push_back(block(journalFirst));
  t.metadata.push_back({(journalFirst + 2) * spb, 1});
  return t;
}

}  // namespace

// Built on the first call. make_seeds writes a template's position here as the first byte of its
// seeds, so new ones belong at the end.
const std::vector<VolumeTemplate>& FatTemplates() {
  static const std::vector<VolumeTemplate> templates = {
      FatTemplate("fat12", stvtest::FsKind::Fat12, 4000),
      FatTemplate("fat16", stvtest::FsKind::Fat16, 20000),
      FatTemplate("fat32", stvtest::FsKind::Fat32, 70000),
  };
  return templates;
}

const std::vector<VolumeTemplate>& NtfsTemplates() {
  static const std::vector<VolumeTemplate> templates = {NtfsTemplate()};
  return templates;
}

const std::vector<VolumeTemplate>& ReiserTemplates() {
  static const std::vector<VolumeTemplate> templates = {ReiserTemplate()};
  return templates;
}

// Fills the ranges in order from firstRange, each to its end before the next: 600 bytes over
// ranges of 1 and 4 sectors put 512 in the first and 88 in the second. Bytes left after the last
// range are dropped, and a firstRange past the end changes nothing.
std::vector<std::pair<size_t, size_t>> LayOver(const VolumeTemplate& t, uint32_t firstRange,
                                               const uint8_t* data, size_t size,
                                               std::vector<uint8_t>& volume) {
  std::vector<std::pair<size_t, size_t>> changed;
  for (size_t r = firstRange; r < t.metadata.size() && size > 0; ++r) {
    const size_t at = size_t{t.metadata[r].first} * 512;
    // The inner min keeps the unsigned subtraction from wrapping when a range starts beyond the
    // volume; n is then 0.
    const size_t n = std::min({size, size_t{t.metadata[r].count} * 512, volume.size() - std::min(volume.size(), at)});
    std::memcpy(volume.data() + at, data, n);
    changed.emplace_back(at, n);
    data += n;
    size -= n;
  }
  return changed;
}

// Copies back just the listed pieces, which is far cheaper than renewing a volume of many
// megabytes for each input. The volume must have the template's layout, and changes made outside
// the list stay.
void PutBack(const VolumeTemplate& t, const std::vector<std::pair<size_t, size_t>>& changed,
             std::vector<uint8_t>& volume) {
  for (auto [at, n] : changed) std::memcpy(volume.data() + at, t.bytes.data() + at, n);
}

}  // namespace stvfuzz
