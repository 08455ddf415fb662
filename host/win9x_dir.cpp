// win9x_dir.cpp --- host directories of Windows 9x: ANSI calls on converted paths
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "host/host_path.h"
#include "host/win32_dir.h"
#include "platform/win32/codepage.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/profile.h"
#include "platform/win32/volumes.h"

// Carries out directory operations on Windows 9x through the ANSI functions. Names are resolved
// against path_ by parse_host_path() where needed, and ansi_path() turns the result into the ANSI
// text the system is given; a path that fails either step never reaches the system. The iterator
// keeps two records in step: the system fills ansi_, and convert() rebuilds the wide data_ from it
// after every successful find.
class win9x_dir::iterator : public win32_dir::iterator {
 public:
  explicit iterator(const std::string& pattern) {
    handle_ = FindFirstFileA(pattern.c_str(), &ansi_);
    if (handle_ == INVALID_HANDLE_VALUE) {
      // A pattern that matches nothing is an ordinary end of the listing, not a failure.
      status = GetLastError() == ERROR_FILE_NOT_FOUND ? status_end : mapHostError(status_not_found);
      return;
    }
    // converted_ starts false and usable() depends on it, so the first record must be converted
    // before the entry is judged.
    convert();
    settle();
  }
  i_dir::identifier* identifier() override {
    if (!valid()) return nullptr;
    // The identifier holds the ANSI name as the system gave it, terminator included: "a.txt" makes
    // 6 bytes.
    return binary_identifier::make(ansi_.cFileName, static_cast<uint32_t>(std::strlen(ansi_.cFileName) + 1));
  }

 protected:
  bool find_next() override {
    // On failure data_ and converted_ still describe the previous entry.
    if (!FindNextFileA(handle_, &ansi_)) return false;
    convert();
    return true;
  }
  bool usable() const override { return converted_ && win32_dir::iterator::usable(); }

 private:
  // The wide find data from the ANSI one; an entry whose name does not
  // convert is skipped.
  void convert() {
    // Both records have the same layout up to cFileName; just the names after it differ in
    // character width.
    std::memcpy(&data_, &ansi_, offsetof(WIN32_FIND_DATAA, cFileName));
    std::memset(data_.cFileName, 0, sizeof data_.cFileName);
    std::memset(data_.cAlternateFileName, 0, sizeof data_.cAlternateFileName);
    // With length -1 the terminator is converted and counted, so "a.txt" gives 6 and 0 can only
    // mean failure.
    int n = MultiByteToWideChar(CP_ACP, 0, ansi_.cFileName, -1, data_.cFileName, MAX_PATH);
    converted_ = n > 0;
    // The short name is optional: if it is absent or does not convert, the entry still counts as
    // converted. 14 is the array's size in characters.
    if (ansi_.cAlternateFileName[0] != 0)
      MultiByteToWideChar(CP_ACP, 0, ansi_.cAlternateFileName, -1, data_.cAlternateFileName, 14);
  }

  WIN32_FIND_DATAA ansi_{};
  bool converted_ = false;
};

namespace {

typedef BOOL (*disk_free_ex_a)(LPCSTR, uint64_t*, uint64_t*, uint64_t*);

// Looked up at run time because early Windows 95 lacks this export, and a direct import would stop
// the program from loading there. GetModuleHandleA takes no reference, so there is nothing to
// free.
disk_free_ex_a disk_free_ex() {
  HMODULE k = GetModuleHandleA("kernel32.dll");
  return k != nullptr ? reinterpret_cast<disk_free_ex_a>(reinterpret_cast<void*>(GetProcAddress(k, "GetDiskFreeSpaceExA"))) : nullptr;
}

}  // namespace

win32_dir* win9x_dir::make(const std::u16string& path) { return new (std::nothrow) win9x_dir(path); }

// A search without matches still returns an iterator, whose own status tells the end. Null comes
// from a path with no ANSI form, or from a failed allocation, which leaves the status alone.
i_dir::iterator* win9x_dir::search(const std::u16string& resolved_pattern, bool) {
  std::u16string p = resolved_pattern;
  if (p.empty() || p.back() != u'\\') p += u'\\';  // ansi_path drops one final "\"
  std::string pattern;
  if (!ansi_path(p, &pattern)) {
    status = status_not_found;
    return nullptr;
  }
  return new (std::nothrow) iterator(pattern);
}

void win9x_dir::uppercase(std::u16string* text) {
  std::string a = win32::WideToAnsi(*text);
  // Works in place, and its length counts bytes, not characters.
  CharUpperBuffA(a.data(), static_cast<DWORD>(a.size()));
  *text = win32::AnsiToWide(a.c_str());
}

bool win9x_dir::delete_resolved(const std::u16string& resolved) {
  std::string p;
  if (!ansi_path(resolved, &p)) return win32::Fail(ERROR_BAD_PATHNAME);
  return DeleteFileA(p.c_str()) != FALSE;
}

bool win9x_dir::move_resolved(const std::u16string& from, const std::u16string& to) {
  std::string a, b;
  // Both paths are converted before anything is moved, so a bad target leaves the source
  // untouched.
  if (!ansi_path(from, &a) || !ansi_path(to, &b)) return win32::Fail(ERROR_BAD_PATHNAME);
  return MoveFileA(a.c_str(), b.c_str()) != FALSE;
}

HANDLE win9x_dir::create_file(const char16_t* name, uint32_t access, uint32_t share,
                              uint32_t disposition, uint32_t flags) {
  std::u16string resolved;
  std::string full;
  if (!parse_host_path(path_, name, &resolved) || !ansi_path(resolved, &full)) {
    // No system call has failed here, so the error is set by hand for callers that read
    // GetLastError().
    SetLastError(ERROR_BAD_PATHNAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(full.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

// For a path_ of "C:\work", "\x" resolves to "C:\x" and leaves "C:\". The extra "x" protects the
// final "\", which ansi_path() would drop. Empty means failure, and callers test for it.
std::string win9x_dir::drive_root() {
  std::u16string resolved;
  std::string full;
  if (!parse_host_path(path_, u"\\x", &resolved) || !ansi_path(resolved, &full)) return "";
  full.pop_back();  // "\x" less its "x"
  return full;
}

uint8_t win9x_dir::volume_kind() {
  std::string root = drive_root();
  if (root.empty()) return kind_unknown;
  return drive_kind(GetDriveTypeA(root.c_str()));
}

void win9x_dir::free_space(uint64_t* total, uint64_t* free, uint64_t* available) {
  *total = *free = *available = 0;
  if (auto f = disk_free_ex()) {
    std::u16string resolved;
    std::string full;
    if (!parse_host_path(path_, u"x", &resolved) || !ansi_path(resolved, &full)) {
      status = status_read_failure;
      return;
    }
    full.pop_back();  // this directory with its final "\"
    // The system's order is available, total, free, unlike this method's own parameters.
    if (!f(full.c_str(), available, total, free)) {
      *total = *free = *available = 0;
      status = mapHostError(status_read_failure);
      return;
    }
    status = status_ok;
    return;
  }
  std::string root = drive_root();
  DWORD spc, bps, freec, totalc;
  if (root.empty() || !GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &freec, &totalc)) {
    // With an empty root no system call was made, so the last error would be a stale one.
    status = root.empty() ? status_read_failure : mapHostError(status_read_failure);
    return;
  }
  // Widened before multiplying: 64 sectors of 512 bytes make 32768, and 200000 such clusters make
  // 6553600000, beyond 32 bits. This call reports no separate figure for the caller, so free and
  // available are equal.
  uint64_t cluster = static_cast<uint64_t>(spc) * bps;
  *total = cluster * totalc;
  *free = *available = cluster * freec;
  status = status_ok;
}

// 512 stands whenever the root or the system call fails; the status is not touched.
uint32_t win9x_dir::sector_size() {
  sector_size_ = 512;
  std::string root = drive_root();
  DWORD spc, bps, freec, total;
  if (!root.empty() && GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &freec, &total)) sector_size_ = bps;
  return sector_size_;
}

void win9x_dir::module_file_name(char16_t* buffer, uint32_t capacity) {
  // Without this, the write to buffer[0] and the index capacity - 1 below would fall outside the
  // buffer.
  if (capacity == 0) return;
  buffer[0] = 0;
  std::vector<char> ansi(capacity);
  DWORD n = GetModuleFileNameA(nullptr, ansi.data(), capacity);
  if (n == 0) return;
  int w = MultiByteToWideChar(CP_ACP, 0, ansi.data(), -1, buffer, static_cast<int>(capacity));
  // A failed conversion may leave part of a name behind, so the result is made empty.
  if (w <= 0) buffer[0] = 0;
  buffer[capacity - 1] = 0;
}
