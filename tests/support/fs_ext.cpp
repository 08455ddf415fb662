// ext2/ext3 fixtures: mke2fs and debugfs on a copy of the volume.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/fs_kinds.h"
#include "tests/support/run.h"

namespace stvtest::detail {
namespace {

// debugfs takes double-quoted names; a name holding a quote is not supported.
std::string debugfs_name(const std::string& name) {
  if (name.find('"') != std::string::npos) throw FixtureError("debugfs cannot take a name with '\"': " + name);
  return "\"" + name + "\"";
}

// debugfs answers 0 even when a request fails; anything on standard error past
// its banner line is the failure, except the lines a caller expects.
std::string debugfs_errors(const RunResult& r, const std::vector<std::string>& expected = {}) {
  std::string errors;
  size_t start = 0;
  while (start < r.err.size()) {
    size_t end = r.err.find('\n', start);
    if (end == std::string::npos) end = r.err.size();
    std::string line = r.err.substr(start, end - start);
    start = end + 1;
    bool ignored = std::any_of(expected.begin(), expected.end(),
                               [&](const std::string& e) { return line.find(e) != std::string::npos; });
    if (!line.empty() && line.compare(0, 8, "debugfs ") != 0 && !ignored) errors += line + "\n";
  }
  if (!r.ok()) errors += "exit code " + std::to_string(r.exit_code) + "\n";
  return errors;
}

}  // namespace

void make_ext(const Volume& v, const FsSpec& spec) {
  bool ext3 = spec.kind == FsKind::Ext3;
  // Debian's defaults add features that the system refuses: start from none.
  std::vector<std::string> argv = {"mke2fs", "-q", "-F", "-t", ext3 ? "ext3" : "ext2", "-I", "128", "-O",
                                   ext3 ? "none,sparse_super,filetype,large_file,has_journal"
                                        : "none,sparse_super,filetype,large_file"};
  run_mkfs(v, spec, std::move(argv), "-b", "-L");
}

void add_ext(const Volume& v, const SplitTree& tree) {
  std::string commands;
  std::vector<std::string> scratch;
  for (const std::string& folder : tree.folders) commands += "mkdir " + debugfs_name("/" + folder) + "\n";
  for (const TreeEntry& f : tree.files) {
    scratch.push_back(scratch_file(v, f.data));
    size_t slash = f.path.rfind('/');
    std::string dir = slash == std::string::npos ? "" : f.path.substr(0, slash);
    std::string name = slash == std::string::npos ? f.path : f.path.substr(slash + 1);
    // rm first: debugfs will not write over a file that is there.
    commands += "cd " + debugfs_name("/" + dir) + "\nrm " + debugfs_name(name) + "\nwrite " +
                debugfs_name(scratch.back()) + " " + debugfs_name(name) + "\ncd /\n";
  }
  std::string script = scratch_file(v, commands);
  VolumeFile file(v);
  RunResult r = run({"debugfs", "-w", "-f", script, file.path()});
  remove_scratch(script);
  for (const std::string& s : scratch) remove_scratch(s);
  // "Allocated inode" is debugfs's normal chatter on stdout; failures go to stderr.
  // Folders already there and files not there yet are what a fill expects.
  std::string errors = debugfs_errors(r, {"directory already exists", "rm: File not found"});
  if (!errors.empty()) throw FixtureError("debugfs could not fill " + v.image + ":\n" + errors);
  file.commit();
}

std::string read_ext(const Volume& v, const std::string& path) {
  VolumeFile file(v);
  RunResult r = run({"debugfs", "-R", "cat " + debugfs_name("/" + path), file.path()});
  std::string errors = debugfs_errors(r);
  if (!errors.empty()) throw FixtureError("debugfs cannot read " + path + " from " + v.image + ":\n" + errors);
  return r.out;
}

std::vector<std::string> list_ext(const Volume& v, const std::string& folder) {
  VolumeFile file(v);
  RunResult r = run({"debugfs", "-R", "ls -p " + debugfs_name("/" + folder), file.path()});
  std::string errors = debugfs_errors(r);
  if (!errors.empty()) throw FixtureError("debugfs cannot list " + folder + " in " + v.image + ":\n" + errors);
  // Lines look like /inode/mode/uid/gid/name/size/.
  std::vector<std::string> names;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    std::string line = r.out.substr(start, end - start);
    start = end + 1;
    size_t pos = 0;
    for (int field = 0; field < 4 && pos != std::string::npos; ++field) pos = line.find('/', pos + 1);
    size_t last = line.rfind('/', line.size() >= 2 ? line.size() - 2 : 0);
    if (pos == std::string::npos || last == std::string::npos || last <= pos) continue;
    names.push_back(line.substr(pos + 1, last - pos - 1));
  }
  return names;
}

}  // namespace stvtest::detail
