// STAVEMARK_DISKS upkeep for fixtures.
#include "tests/support/disk_registry.h"

#include <cstdlib>

namespace stvtest {

// Splits the variable's value on ':' and skips empty pieces, so "a::b:" gives a and b. An unset
// variable reads as an empty list.
std::vector<std::string> listed_disks() {
  std::vector<std::string> paths;
  const char* value = std::getenv("STAVEMARK_DISKS");
  std::string list = value ? value : "";
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) paths.push_back(list.substr(start, end - start));
    // After the last piece end is list.size(), so start lands past it and the loop stops.
    start = end + 1;
  }
  return paths;
}

// An entry must not hold ':' itself, or listed_disks would read it back as two.
void set_disks(const std::vector<std::string>& paths) {
  std::string list;
  for (const std::string& p : paths) list += (list.empty() ? "" : ":") + p;
  ::setenv("STAVEMARK_DISKS", list.c_str(), 1);
}

void list_disk(const std::string& path) {
  std::vector<std::string> paths = listed_disks();
  for (const std::string& p : paths)
    if (p == path) return;
  paths.push_back(path);
  set_disks(paths);
}

void forget_disks_under(const std::string& folder) {
  std::vector<std::string> kept;
  // The added slash spares siblings: forgetting /t/a drops /t/a/x.img but keeps /t/ab/x.img.
  for (const std::string& p : listed_disks())
    if (p.compare(0, folder.size() + 1, folder + "/") != 0) kept.push_back(p);
  set_disks(kept);
}

}  // namespace stvtest
