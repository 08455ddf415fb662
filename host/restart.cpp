// restart.cpp --- restart, rename at restart (MoveFileEx or WININIT.INI), registry strings
#include "host/restart.h"

#include <cctype>
#include <memory>
#include <vector>

#include "host/win32_dir.h"
#include "host/win32_facade.h"
#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/files.h"
#include "platform/win32/find.h"
#include "platform/win32/held_folder.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/profile.h"
#include "platform/win32/restart.h"

namespace {

// Operations this process placed in WININIT.INI so far; a new one goes behind them.
int scheduled_count = 0;

bool same_ignoring_case(const std::string& a, const char* b) {
  size_t n = std::char_traits<char>::length(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The 8.3 form of an ANSI path when it leads back to the very object the
// path names: on this host a case twin or another entry named like an
// alias could take its place. Empty when it does not.
std::string short_form_of(const std::string& path) {
  char buf[512];
  DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return "";
  const std::string found(buf, n);
  return win32::NamesSameObject(win32::AnsiToWide(path.c_str()), win32::AnsiToWide(found.c_str())) ? found : "";
}

// The 8.3 form of an ANSI path, or, for a path that does not exist yet, its
// folder's 8.3 form and its own name; empty when the form found names
// another object, and for a path with a character 1 to 31, which would
// write a line of its own.
std::string short_form(const char* path) {
  const std::string p = path;
  if (win32::HoldsControlCharacter(win32::AnsiToWide(path))) return "";
  if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return short_form_of(p);
  size_t cut = p.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) {
    const std::string folder = short_form_of(p.substr(0, cut));
    return folder.empty() ? "" : folder + "\\" + p.substr(cut + 1);
  }
  return p;
}

// Lines of a text file (CR LF read as LF), at most 1024 bytes each; empty
// when the file does not exist. `exists` tells which.
std::vector<std::string> read_lines(rio_dir* dir, const std::u16string& name, bool* exists) {
  std::vector<std::string> lines;
  std::unique_ptr<ri_file> in(dir->open_read(name.c_str()));
  *exists = in != nullptr;
  if (!in) return lines;
  std::string all;
  char buf[4096];
  for (;;) {
    uint32_t done = 0;
    in->read(buf, sizeof buf, &done);
    all.append(buf, done);
    if (done == 0 || in->status != status_ok) break;
  }
  std::string line;
  for (char c : all) {
    if (c == '\r') continue;
    line.push_back(c);
    if (c == '\n' || line.size() == 1024) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string strip_newline(const std::string& line) {
  return !line.empty() && line.back() == '\n' ? line.substr(0, line.size() - 1) : line;
}

// Rewrites WININIT.INI with `line` behind this process's earlier lines.
bool schedule_in_wininit(const std::string& line) {
  char windows[261];
  UINT n = GetWindowsDirectoryA(windows, sizeof windows);
  if (n == 0 || n >= sizeof windows) return false;
  std::u16string ini = win32::AnsiToWide(windows) + u"\\WININIT.INI";
  std::u16string temp = ini.substr(0, ini.size() - 1) + u"$";
  std::u16string backup = ini.substr(0, ini.size() - 3) + u"BAK";
  rio_dir* dir = get_current_dir();

  bool exists = false;
  std::vector<std::string> old = read_lines(dir, ini, &exists);
  std::string text;
  size_t i = 0;
  if (exists) {
    bool found = false;
    for (; i < old.size() && !found; ++i) {
      text += old[i];
      found = same_ignoring_case(strip_newline(old[i]), "[Rename]");
    }
    if (!found) {
      if (!text.empty() && text.back() != '\n') text += "\n";
      text += "\n[Rename]\n";
    }
    for (int k = 0; k < scheduled_count - 1 && i < old.size(); ++k) text += old[i++];
    text += line;
    for (; i < old.size(); ++i) text += old[i];
  } else {
    text = "[Rename]\n" + line;
  }
  // Text mode: each line ends in CR LF.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }

  std::unique_ptr<o_file> f(dir->create_write(temp.c_str()));
  if (!f) return false;
  uint32_t done = 0;
  f->write(out.data(), static_cast<uint32_t>(out.size()), &done);
  f->flush();
  bool written = f->status == status_ok && done == out.size();
  f.reset();
  if (!written) {
    dir->delete_file(temp.c_str());
    return false;
  }
  // Swap the copies so that some complete WININIT.INI is there at every moment
  // a step can fail.
  if (exists) {
    dir->delete_file(backup.c_str());
    dir->rename_file(ini.c_str(), backup.c_str());
    if (dir->status != status_ok) {
      dir->delete_file(temp.c_str());
      return false;
    }
  }
  dir->rename_file(temp.c_str(), ini.c_str());
  if (dir->status != status_ok) {
    if (exists) dir->rename_file(backup.c_str(), ini.c_str());
    dir->delete_file(temp.c_str());
    return false;
  }
  if (exists) dir->delete_file(backup.c_str());
  return true;
}

}  // namespace

bool is_win9x() { return (GetVersion() & 0x80000000u) != 0; }

bool rebootSystem() {
  if (is_win9x()) return ExitWindowsEx(EWX_REBOOT, 0) != 0;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES tp{};
  if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &tp.Privileges[0].Luid)) {
    CloseHandle(token);
    return false;
  }
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  AdjustTokenPrivileges(token, FALSE, &tp, 0, nullptr, nullptr);
  CloseHandle(token);
  return ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0) != 0;
}

void wininit_rename_line(std::string* out, const char* target, const char* source, bool source_is_directory) {
  const char* none = source_is_directory ? "DIRNUL" : "NUL";
  const std::string left = target != nullptr && *target ? short_form(target) : none;
  const std::string right = source != nullptr && *source ? short_form(source) : none;
  out->clear();
  if (!left.empty() && !right.empty()) *out = left + "=" + right + "\n";
}

bool restart_needed = false;
int scheduled_in_folder = 0;

bool move_file_at_reboot(const FXWString& source, const FXWString& target, uint8_t check, uint8_t delay,
                         uint8_t directory) {
  std::u16string from = source.text(), to = target.text();
  // A quoted path loses its first and last characters.
  if (from.size() >= 2 && from[0] == u'"') from = from.substr(1, from.size() - 2);
  // The check opens nothing but a regular file, and never waits: a FIFO at
  // the path must not hang the caller.
  if (check && !win32::OpensToRead(from)) return false;
  bool nine = is_win9x();
  std::string from_a, to_a;
  if (nine) {
    from_a = win32::WideToAnsi(from).substr(0, 260);
    to_a = win32::WideToAnsi(to).substr(0, 260);
  }
  if (!delay) {
    bool done;
    if (!to.empty()) {
      if (nine) {
        DeleteFileA(to_a.c_str());
        done = MoveFileA(from_a.c_str(), to_a.c_str());
      } else {
        DeleteFileW(to.c_str());
        done = MoveFileW(from.c_str(), to.c_str());
      }
    } else {
      done = nine ? DeleteFileA(from_a.c_str()) : DeleteFileW(from.c_str());
    }
    if (done) return true;
  }
  ++scheduled_count;
  bool scheduled;
  if (!nine) {
    DWORD flags = MOVEFILE_DELAY_UNTIL_REBOOT | (directory ? 0 : MOVEFILE_REPLACE_EXISTING);
    scheduled = MoveFileExW(from.c_str(), to.empty() ? nullptr : to.c_str(), flags) != 0;
  } else {
    std::string line;
    wininit_rename_line(&line, to.empty() ? nullptr : to_a.c_str(), from_a.c_str(), directory != 0);
    scheduled = !line.empty() && schedule_in_wininit(line);
    if (!scheduled) --scheduled_count;  // nothing was placed, so later lines keep their position
  }
  // Only what really waits for the next start asks for a restart.
  if (scheduled) {
    restart_needed = true;
    scheduled_in_folder = directory ? 1 : scheduled_in_folder + 1;
  }
  return scheduled;
}

bool read_registry_string(HKEY root, const FXWString& key_path, const FXWString& value_name, FXWString& out) {
  out = FXWString();
  FXWin32* facade = theWin32Facade();
  HKEY key;
  if (facade == nullptr || facade->RegOpenKeyEx(root, key_path.text(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, size = 0;
  bool ok = false;
  if (facade->RegQueryValueEx(key, value_name.text(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::vector<uint8_t> buf(size + 2, 0);
    DWORD got = size;
    if (facade->RegQueryValueEx(key, value_name.text(), nullptr, &type, buf.data(), &got) == ERROR_SUCCESS) {
      // A value stored without its terminator is taken whole.
      const auto* text = reinterpret_cast<const char16_t*>(buf.data());
      int32_t length = 0;
      while (length < static_cast<int32_t>(got / 2) && text[length] != 0) ++length;
      out = FXWString(text, length);
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}
