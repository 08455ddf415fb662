// FAT fixtures: mkfs.fat on a volume copy, mtools at the volume's offset.
#include <string>
#include <vector>

#include "tests/support/fs_kinds.h"
#include "tests/support/run.h"

namespace stvtest::detail {
namespace {

// mtools addresses a partition inside an image as image@@byte-offset.
std::string mtools_image(const Volume& v) { return v.image + "@@" + std::to_string(v.offset); }

// No ~/.mtoolsrc, and no refusal of geometry that a DOS drive would not have.
const RunOptions& mtools_env() {
  static const RunOptions options{.env = {{"MTOOLS_SKIP_CHECK", "1"}, {"MTOOLSRC", "/dev/null"}}};
  return options;
}

// mkfs.fat's own cluster choice leaves small FAT16 and FAT32 volumes with too
// few clusters for their type and gives up; pick the largest cluster that still
// makes enough (about 3% of the volume goes to reserved sectors and FATs).
uint32_t sectors_per_cluster(const Volume& v, int bits) {
  uint64_t minimum = bits == 16 ? 4085 : 65525;
  uint64_t sectors = volume_size(v) / v.sector_size;
  for (uint32_t spc = 64; spc > 1; spc /= 2)
    if (sectors * 97 / 100 / spc > minimum + 16) return spc;
  return 1;
}

}  // namespace

void make_fat(const Volume& v, const FsSpec& spec) {
  int bits = spec.kind == FsKind::Fat12 ? 12 : spec.kind == FsKind::Fat16 ? 16 : 32;
  std::vector<std::string> argv = {"mkfs.fat", "-F", std::to_string(bits), "-S", std::to_string(v.sector_size),
                                   "-h", std::to_string(spec.hidden_sectors.value_or(v.start_sector()))};
  uint32_t spc = spec.cluster_size ? spec.cluster_size / v.sector_size : bits == 12 ? 0 : sectors_per_cluster(v, bits);
  if (spc) argv.insert(argv.end(), {"-s", std::to_string(spc)});
  if (spec.fat_count) argv.insert(argv.end(), {"-f", std::to_string(spec.fat_count)});
  // The cluster size goes in sectors (-s), worked out above.
  run_mkfs(v, spec, std::move(argv), nullptr, "-n");
}

void add_fat(const Volume& v, const SplitTree& tree) {
  std::string image = mtools_image(v);
  for (const std::string& folder : tree.folders) {
    RunResult r = run({"mmd", "-D", "s", "-i", image, "::/" + folder}, mtools_env());
    // A folder that is there already is fine: fills may be added to a fixture later.
    if (!r.ok() && !run({"mdir", "-b", "-i", image, "::/" + folder + "/"}, mtools_env()).ok())
      throw FixtureError("mmd of " + folder + " in " + image + " failed:\n" + r.output());
  }
  for (const TreeEntry& f : tree.files) {
    std::string src = scratch_file(v, f.data);
    RunResult r = run({"mcopy", "-o", "-i", image, src, "::/" + f.path}, mtools_env());
    remove_scratch(src);
    if (!r.ok()) throw FixtureError("mcopy of " + f.path + " into " + image + " failed:\n" + r.output());
  }
}

std::string read_fat(const Volume& v, const std::string& path) {
  RunResult r = run({"mtype", "-i", mtools_image(v), "::/" + path}, mtools_env());
  if (!r.ok()) throw FixtureError("mtype cannot read " + path + " from " + mtools_image(v) + ":\n" + r.err);
  return r.out;
}

std::vector<std::string> list_fat(const Volume& v, const std::string& folder) {
  std::string prefix = "::/" + (folder.empty() ? "" : folder + "/");
  RunResult r = run({"mdir", "-b", "-i", mtools_image(v), prefix}, mtools_env());
  if (!r.ok()) throw FixtureError("mdir cannot list " + prefix + " in " + mtools_image(v) + ":\n" + r.err);
  // Bare listing: one full path a line, folders with a trailing '/'.
  std::vector<std::string> names;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    std::string line = r.out.substr(start, end - start);
    start = end + 1;
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    line = line.substr(prefix.size());
    if (!line.empty() && line.back() == '/') line.pop_back();
    names.push_back(line);
  }
  return names;
}

}  // namespace stvtest::detail
