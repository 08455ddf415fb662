// ReiserFS and Linux swap fixtures: made by their tools; ReiserFS checked on a copy,
// swap by signature.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/fs_kinds.h"
#include "tests/support/run.h"

namespace stvtest::detail {

void make_reiserfs(const Volume& v, const FsSpec& spec) {
  // -f twice: no question about a target that is not a block device.
  run_mkfs(v, spec, {"mkreiserfs", "-q", "-f", "-f"}, "-b", "-l");
}

void make_swap(const Volume& v, const FsSpec& spec) {
  run_mkfs(v, spec, {"mkswap"}, nullptr, "-L");
}

CheckResult check_reiserfs(const Volume& v) {
  // Even --check writes (it stamps the superblock, rewrites a journal header,
  // replays a pending transaction): it runs on a copy, and asks before it starts.
  std::string copy = v.image + ".at" + std::to_string(v.offset) + ".fsck";
  extract(v, copy);
  RunResult r = run({"reiserfsck", "--check", "-q", copy}, {.input = "Yes\n"});
  std::remove(copy.c_str());
  CheckResult c;
  c.exit_code = r.exit_code;
  c.output = r.output();
  c.clean = r.exit_code == 0;
  return c;
}

CheckResult check_swap(const Volume& v) {
  // A version-2 swap area ends its first 4 KiB page with this signature.
  CheckResult c;
  c.exit_code = 0;
  std::string sig = read_bytes(v.image, v.offset + 4096 - 10, 10);
  c.clean = sig == "SWAPSPACE2";
  c.output = c.clean ? "swap signature SWAPSPACE2 found" : "no swap signature at byte 4086";
  if (!c.clean) c.exit_code = 1;
  return c;
}

}  // namespace stvtest::detail
