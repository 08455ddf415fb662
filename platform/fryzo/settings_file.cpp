// Test settings of the fryzo stand-in read from the file named by
// STAVEMARK_FRYZO, so that a test can drive a program in a process of its own.
//
// One setting a line, words separated by blanks ('#' starts a comment line):
//   init RESULT                      sbInitLib fails with RESULT
//   conditions MASK                  sbInitLib reports these conditions
//   free-letters MASK                the free letters the library reports
//   bad DRIVE SECTOR                 reads and writes of SECTOR fail
//   volume DRIVE START LETTER MOUNTED [FOLDER]  the volume at START: letter ('-' none), 0 or 1,
//                                    and the host folder whose paths lie on it
//   invalidate DRIVE RESULT          sbInvalidateDrive answers RESULT for DRIVE
//   open DRIVE START PID NAME        PID holds NAME (UTF-8, rest of the line) open there
// Numbers are decimal or 0x hexadecimal. A line that does not read is skipped.
//
// A letter the library gives a volume is kept as Windows keeps it, beyond the
// process: a "volume" line is added to the file, and later lines win, so the
// next start of the library (in any process) finds the volume with it.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>

#include <unicode/unistr.h>

#include "platform/fryzo/state.h"
#include "platform/win32/input_file.h"

namespace fryzo {

namespace {

bool number(const std::string& word, uint64_t& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(word.c_str(), &end, 0);
  return errno == 0 && end != nullptr && *end == 0 && word[0] != '-';
}

std::u16string utf16(const std::string& utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

void apply_line(Library& lib, const std::string& line) {
  std::istringstream in(line);
  std::string kind, drive, a, b;
  in >> kind;
  uint64_t n = 0, start = 0;
  if (kind == "init") {
    if (in >> a && number(a, n)) lib.settings.init_result = static_cast<uint32_t>(n);
  } else if (kind == "conditions") {
    if (in >> a && number(a, n)) lib.settings.conditions = static_cast<uint32_t>(n);
  } else if (kind == "free-letters") {
    if (in >> a && number(a, n)) lib.settings.free_letters = static_cast<uint32_t>(n);
  } else if (kind == "bad") {
    if (in >> drive >> a && number(a, n)) lib.drive_settings[drive].bad_sectors.insert(n);
  } else if (kind == "volume") {
    if (!(in >> drive >> a >> b) || !number(a, start)) return;
    std::string mounted, folder;
    in >> mounted >> folder;
    VolumeSettings& v = lib.volume_settings[std::make_pair(drive, start)];
    v.letter = b.size() == 1 && b[0] >= 'C' && b[0] <= 'Z' ? static_cast<uint8_t>(b[0]) : 0;
    v.mounted = mounted == "1";
    if (!folder.empty()) v.mount_point = folder;
  } else if (kind == "invalidate") {
    if (in >> drive >> a && number(a, n)) lib.drive_settings[drive].invalidate_result = static_cast<uint32_t>(n);
  } else if (kind == "open") {
    uint64_t pid = 0;
    if (!(in >> drive >> a >> b) || !number(a, start) || !number(b, pid)) return;
    std::string name;
    std::getline(in >> std::ws, name);
    if (name.empty()) return;
    std::vector<OpenFiles>& files = lib.volume_settings[std::make_pair(drive, start)].open_files;
    auto it = std::find_if(files.begin(), files.end(), [&](const OpenFiles& f) { return f.process_id == pid; });
    if (it == files.end()) it = files.insert(files.end(), OpenFiles{static_cast<uint32_t>(pid), {}});
    it->names.push_back(utf16(name));
  }
}

}  // namespace

void keep_volume_letter(const Library& lib, const Volume& v) {
  const char* path = std::getenv("STAVEMARK_FRYZO");
  if (path == nullptr || path[0] == 0) return;
  std::string line = "volume " + lib.drives[v.drive].path + " " + std::to_string(v.first_sector) + " " +
                     (v.settings.letter != 0 ? std::string(1, static_cast<char>(v.settings.letter)) : "-") +
                     (v.settings.mounted ? " 1" : " 0");
  if (!v.settings.mount_point.empty()) line += " " + v.settings.mount_point;
  line += "\n";
  // Only an existing file is extended: the name was given, not made here.
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return;
  const ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;  // a letter not kept is one the next start does not see, as without a file
  ::close(fd);
}

void load_settings_file(Library& lib) {
  const char* path = std::getenv("STAVEMARK_FRYZO");
  if (path == nullptr || path[0] == 0) return;
  win32::InputFile in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    apply_line(lib, line);
  }
}

}  // namespace fryzo
