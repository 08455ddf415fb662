// attach_entries.cpp --- reading and writing the attach state's device entries
#include "platform/stvattach/state/attach_entries.h"

#include "platform/stvattach/state/owned_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace stvattach {

namespace {

// Each attached disk is one text line in a file named by this prefix and its id, such as
// "device.3". write_entry builds the line field by field and renames it into place; read_entries
// lists the state folder, and readEntry and parseEntry turn each file back into an AttachedDisk.
// Writer and parser share the field order and change together.
constexpr const char* kEntryPrefix = "device.";

// Digits only, since strtoull alone would also take a sign or leading spaces. UINT64_MAX has 20
// digits; a larger number of that length sets ERANGE. `value` may be overwritten even when this
// returns false.
bool readNumber(const std::string& text, uint64_t limit, uint64_t& value) {
  if (text.empty() || text.size() > 20) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0 && value <= limit;
}

// "major:minor", or "-" for a mount not known.
bool readDevice(const std::string& text, std::string& device) {
  // Leaves `device` as it was, which is empty for a fresh AttachedDisk.
  if (text == "-") return true;
  const size_t colon = text.find(':');
  uint64_t v = 0;
  // Both halves are only checked and the text is kept: "8:1" passes, "8:" and "8:1:2" do not.
  if (colon == std::string::npos || !readNumber(text.substr(0, colon), UINT32_MAX, v) ||
      !readNumber(text.substr(colon + 1), UINT32_MAX, v))
    return false;
  device = text;
  return true;
}

// A line has 5, 7, 10 or 12 fields; any other count is refused. Once one extraction fails the
// stream stays failed, so the later groups are skipped too. On false `disk` may be partly filled,
// and read_entries drops it.
bool parseEntry(const std::string& line, AttachedDisk& disk) {
  std::istringstream in(line);
  std::string pid, letters, bytes, kind, label, fileMount, driveMount, helperStart, server, serverStart, pidNs,
      mountNs, extra;
  if (!(in >> pid >> letters >> bytes >> kind >> label)) return false;
  uint64_t v = 0;
  if (in >> fileMount) {
    if (!(in >> driveMount)) return false;
    if (!readDevice(fileMount, disk.fileMount) || !readDevice(driveMount, disk.driveMount)) return false;
  }
  // An entry written before processes were known by their start times ends
  // here: its helper and its drive's server stay unknown.
  if (in >> helperStart) {
    if (!(in >> server >> serverStart)) return false;
    if (!readNumber(helperStart, UINT64_MAX, disk.helperStart) || !readNumber(server, INT32_MAX, v) ||
        !readNumber(serverStart, UINT64_MAX, disk.serverStart))
      return false;
    disk.server = static_cast<int64_t>(v);
  }
  // One written before the namespaces were kept ends here: whether its
  // processes are gone cannot be told.
  if (in >> pidNs) {
    if (!(in >> mountNs) || (in >> extra)) return false;
    if (!readNumber(pidNs, UINT64_MAX, disk.pidNamespace) || !readNumber(mountNs, UINT64_MAX, disk.mountNamespace))
      return false;
  }
  if (!readNumber(pid, INT32_MAX, v)) return false;
  disk.helper = static_cast<int64_t>(v);
  if (!readNumber(letters, UINT32_MAX, v)) return false;
  disk.letters = static_cast<uint32_t>(v);
  if (!readNumber(bytes, UINT64_MAX, disk.bytes)) return false;
  if (!readNumber(kind, UINT32_MAX, v)) return false;
  disk.kind = static_cast<uint32_t>(v);
  disk.label.clear();
  if (label == "-") return true;
  // 128 hex digits are the 64 label bytes write_entry keeps at most.
  if (label.size() % 2 != 0 || label.size() > 128) return false;
  for (size_t i = 0; i < label.size(); i += 2) {
    const std::string pair = label.substr(i, 2);
    // strtoul would accept a pair such as "+4", so both characters are checked first. "4b" becomes
    // the byte 0x4B.
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) || !std::isxdigit(static_cast<unsigned char>(pair[1])))
      return false;
    disk.label.push_back(static_cast<uint8_t>(std::strtoul(pair.c_str(), nullptr, 16)));
  }
  return true;
}

bool readEntry(int folder, const std::string& name, AttachedDisk& disk) {
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of this name from blocking the
  // open before fstat can reject it.
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // The longest entry: numbers of up to 20 digits, a label of 128, two devices.
  char buffer[512];
  ssize_t n = -1;
  // Another user's entry, or one others may have written, says nothing about our drives.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 07777) == 0600)
    n = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (n <= 0) return false;
  buffer[n] = 0;
  const char* end = std::strchr(buffer, '\n');
  // write_entry ends the line with a newline, so text without one is a cut entry and is refused.
  if (end == nullptr) return false;
  return parseEntry(std::string(buffer, static_cast<size_t>(end - buffer)), disk);
}

}  // namespace

// An empty variable counts as unset and the next one is tried.
std::string state_folder() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir != nullptr && *dir != 0) return std::string(dir) + "/stavemark/attach";
  dir = std::getenv("STAVEMARK_HOME");
  if (dir != nullptr && *dir != 0) return std::string(dir) + "/attach";
  dir = std::getenv("HOME");
  return std::string(dir != nullptr ? dir : "") + "/.config/stavemark/attach";
}

// These paths are text only. The serving helper reaches the same places by the names "files",
// "drives" and "partition" under held folders, so the names must agree.
std::string entry_path(uint32_t id) { return state_folder() + "/" + kEntryPrefix + std::to_string(id); }
std::string drives_folder() { return state_folder() + "/drives"; }
std::string drive_folder(char letter) { return drives_folder() + "/" + letter; }
std::string files_folder() { return state_folder() + "/files"; }
std::string file_folder(uint32_t id) { return files_folder() + "/" + std::to_string(id); }
std::string partition_file(uint32_t id) { return file_folder(id) + "/partition"; }

bool make_state_folder() { return open_state(true).ok(); }

std::vector<AttachedDisk> read_entries() {
  std::vector<AttachedDisk> disks;
  const OwnedFolder folder = open_state(false);
  for (const std::string& name : folder.names()) {
    if (name.rfind(kEntryPrefix, 0) != 0) continue;
    uint64_t id = 0;
    // Also skips the temporary "device.3.new", whose suffix is not a number.
    if (!readNumber(name.substr(std::strlen(kEntryPrefix)), UINT32_MAX, id)) continue;
    AttachedDisk disk;
    if (!readEntry(folder.fd(), name, disk)) continue;
    // The id comes from the file name; the line does not hold it.
    disk.id = static_cast<uint32_t>(id);
    disks.push_back(disk);
  }
  std::sort(disks.begin(), disks.end(), [](const AttachedDisk& a, const AttachedDisk& b) { return a.id < b.id; });
  return disks;
}

bool write_entry(const AttachedDisk& d) { return write_entry(open_state(false), d); }

bool write_entry(const OwnedFolder& folder, const AttachedDisk& d) {
  std::string line = std::to_string(d.helper) + ' ' + std::to_string(d.letters) + ' ' + std::to_string(d.bytes) +
                     ' ' + std::to_string(d.kind) + ' ';
  // An empty field would vanish between the spaces and shift all that follow, so "-" stands for
  // it.
  if (d.label.empty()) line += '-';
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < d.label.size() && i < 64; ++i) {
    line += hex[d.label[i] >> 4];
    line += hex[d.label[i] & 15];
  }
  line += ' ' + (d.fileMount.empty() ? "-" : d.fileMount) + ' ' + (d.driveMount.empty() ? "-" : d.driveMount);
  line += ' ' + std::to_string(d.helperStart) + ' ' + std::to_string(d.server) + ' ' + std::to_string(d.serverStart);
  line += ' ' + std::to_string(d.pidNamespace) + ' ' + std::to_string(d.mountNamespace);
  line += '\n';
  if (!folder.ok()) return false;
  // Written under a temporary name and renamed, so a reader finds the old entry or the whole new
  // one.
  const std::string name = kEntryPrefix + std::to_string(d.id), temp = name + ".new";
  const int fd = ::openat(folder.fd(), temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The umask can narrow the mode given to openat, and a leftover temporary file keeps its own;
  // readEntry accepts exactly 0600. A short write counts as failure.
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // close comes first so that it runs even when the write failed; the rename happens only after
  // both succeeded.
  if (::close(fd) != 0 || !written || ::renameat(folder.fd(), temp.c_str(), folder.fd(), name.c_str()) != 0) {
    ::unlinkat(folder.fd(), temp.c_str(), 0);
    return false;
  }
  return true;
}

void remove_entry(uint32_t id) {
  const OwnedFolder folder = open_state(false);
  if (folder.ok()) ::unlinkat(folder.fd(), (kEntryPrefix + std::to_string(id)).c_str(), 0);
}

// Bit 0 is A, so 0x8 gives 'D'. The lowest set bit wins, and a mask without any of the 26 bits
// gives 0.
char first_letter(uint32_t letters) {
  for (int n = 0; n < 26; ++n)
    if (letters & (1u << n)) return static_cast<char>('A' + n);
  return 0;
}

}  // namespace stvattach
