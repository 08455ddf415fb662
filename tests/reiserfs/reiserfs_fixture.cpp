// reiserfs_fixture.cpp --- ReiserFS test volumes and their outside checks
#include "tests/reiserfs/reiserfs_fixture.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/support/memory_disk.h"
#include "tests/support/run.h"

namespace reisertest {

using stvtest::ReiserEntry;

// Widening `mib` before the shift keeps sizes from 4096 MiB up from overflowing 32 bits. The file
// system fills the whole image file, with no partition table around it.
std::string MakeEmpty(const std::string& dir, const std::string& name, uint32_t mib,
                      const std::vector<std::string>& args) {
  std::string image = dir + "/" + name + ".img";
  stvtest::make_image(image, uint64_t{mib} << 20);
  stvtest::make_fs({.image = image}, {.kind = stvtest::FsKind::Reiserfs, .extra_args = args});
  return image;
}

Populated MakePopulated(const std::string& dir, const std::string& name, uint32_t mib, bool tall) {
  Populated p;
  p.image = MakeEmpty(dir, name, mib);
  auto& e = p.entries;
  std::string big;
  // The letters repeat every 26 bytes, which does not divide 4096, so neighbouring blocks differ:
  // block 0 starts with 'a', block 1 with 'u' (4096 * 7 % 26 = 20). A swapped block therefore
  // shows up in CompareFiles.
  for (int i = 0; i < 5 * 4096; ++i) big.push_back(static_cast<char>('a' + (i * 7) % 26));
  // The zeros cover file blocks 1 and 2 exactly; with the 1000-byte end the file has 13288 bytes.
  std::string holey = big.substr(0, 4096) + std::string(8192, '\0') + big.substr(0, 1000);
  e.push_back({"docs", ReiserEntry::Folder});
  e.push_back({"docs/readme.txt", ReiserEntry::File, "a short file kept in a tail\n"});
  e.push_back({"docs/big.bin", ReiserEntry::File, big});
  e.push_back({"docs/holey.bin", ReiserEntry::File, holey});
  e.push_back({"docs/empty", ReiserEntry::File, ""});
  e.push_back({"link-to-readme", ReiserEntry::HardLink, "docs/readme.txt"});
  e.push_back({"sym", ReiserEntry::Symlink, "docs/readme.txt"});
  e.push_back({"tty", ReiserEntry::CharDevice, "", 0x0501});
  e.push_back({"sda", ReiserEntry::BlockDevice, "", 0x0800});
  e.push_back({"pipe", ReiserEntry::Fifo});
  e.push_back({"sock", ReiserEntry::Socket});
  const int many = tall ? 16 : 60;
  e.push_back({"many", ReiserEntry::Folder});
  for (int i = 0; i < many; ++i) {
    std::string n = "many/file" + std::to_string(i);
    std::string data = "contents of " + n + "\n";
    // Start and length both shift with i: file13 takes 8205 bytes from offset 13, two full blocks
    // and 13 bytes more. Even i = 53 ends at 8298, well inside the 20480 bytes of `big`.
    if (i % 10 == 3) data = big.substr(i, 4096 * 2 + i);  // a few indirect files
    e.push_back({n, ReiserEntry::File, data});
  }
  stvtest::ReiserLayout layout;
  if (tall) layout = {.leaf_items = 3, .node_children = 8, .gap_every = 3};
  p.manifest = stvtest::synthesise_reiserfs({.image = p.image}, e, layout);
  return p;
}

std::unique_ptr<volcore::MemoryDevice> Load(const std::string& image, uint32_t extraSectors) {
  return stvtest::load_disk(image, extraSectors);
}

// `offset` and `bytes` count bytes of the device, not sectors: a volume at sector 2048 is saved
// from 2048 * 512.
void Save(const volcore::MemoryDevice& device, const std::string& image, uint64_t offset, uint64_t bytes) {
  stvtest::save_disk(device, image, offset, bytes);
}

volcore::PartitionInformation Record(volcore::simpledisk* device, uint32_t start, uint32_t sectors) {
  return stvtest::partition_record(device, start, sectors, volcore::kFsReiser);
}

DebugInfo Debug(const std::string& image) {
  stvtest::RunResult r = stvtest::run({"debugreiserfs", image});
  std::string out = r.output();
  // Takes the first run of digits after the label, across line ends if need be. The label goes
  // into the pattern unescaped, so it must hold no regex metacharacters. A missing label throws
  // with the tool's whole output.
  auto number = [&](const std::string& label) -> uint32_t {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(label + R"([^0-9]*([0-9]+))")))
      throw stvtest::FixtureError("debugreiserfs: no '" + label + "' in:\n" + out);
    return static_cast<uint32_t>(std::stoul(m[1]));
  };
  // The order must follow the fields of DebugInfo, since they are filled by position.
  return {number("Count of blocks on the device"), number("Free blocks"), number("Root block"),
          number("Tree height")};
}

std::string FsckProblems(const std::string& image) {
  stvtest::CheckResult c = stvtest::check_fs({.image = image}, stvtest::FsKind::Reiserfs);
  return c.clean ? std::string() : c.output;
}

std::string CompareFiles(const std::string& image, const std::vector<ReiserEntry>& entries) {
  std::string problems;
  int n = 0;
  for (const ReiserEntry& e : entries) {
    // Folders, links and devices are passed over; with no File entry the result is empty and
    // grub-fstest is not run.
    if (e.kind != ReiserEntry::File) continue;
    std::string local = image + ".cmp" + std::to_string(++n);
    { std::ofstream(local, std::ios::binary) << e.data; }
    // The temporary stream is already destroyed here, so the local copy is flushed and closed
    // before the tool reads it.
    stvtest::RunResult r = stvtest::run({"grub-fstest", image, "cmp", "/" + e.path, local});
    std::remove(local.c_str());
    if (!r.ok()) problems += e.path + ": " + r.output() + "\n";
  }
  return problems;
}

volcore::FormatParameters FormatParams(bool exact, bool minimal) {
  volcore::FormatParameters f;
  // The defaults go in first so that they cannot overwrite the three fields set below.
  volcore::InitFormatParams(f);
  f.kind = volcore::kFsReiser;
  f.exactLayout = exact;
  f.minimalSize = minimal;
  return f;
}

}  // namespace reisertest
