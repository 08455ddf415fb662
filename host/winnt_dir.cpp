// winnt_dir.cpp --- host directories of the NT family: wide calls on long paths
#include <new>

#include "host/host_path.h"
#include "host/win32_dir.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/profile.h"
#include "platform/win32/volumes.h"
#include "platform/win32/codepage.h"

// Works on one host directory of the NT family through the wide Win32 calls. Names are resolved
// against path_, or arrive resolved, and get the long-path prefix before the system sees them; a
// search does so only on request. Questions about the volume resolve the dummy name "x" and work
// from the result, with mount_point as a second try when the directory is not a volume's root.
// Listing runs through the iterator, which opens the search in its constructor and refills data_
// with each step, so identifier describes the current entry only.
class winnt_dir::iterator : public win32_dir::iterator {
 public:
  explicit iterator(const std::u16string& pattern) {
    handle_ = FindFirstFileW(pattern.c_str(), &data_);
    if (handle_ == INVALID_HANDLE_VALUE) {
      // No match is a normal end of the listing, not an error; only other failures are mapped to a
      // host error.
      status = GetLastError() == ERROR_FILE_NOT_FOUND ? status_end : mapHostError(status_not_found);
      return;
    }
    settle();
  }
  i_dir::identifier* identifier() override {
    if (!valid()) return nullptr;
    // The terminator is part of the identifier, and its length is given in bytes: "ab" gives n = 3
    // and 6 bytes.
    size_t n = std::char_traits<char16_t>::length(data_.cFileName) + 1;
    return binary_identifier::make(data_.cFileName, static_cast<uint32_t>(n * sizeof(char16_t)));
  }

 protected:
  bool find_next() override { return FindNextFileW(handle_, &data_) != FALSE; }
};

namespace {

typedef BOOL (*disk_free_ex_w)(LPCWSTR, uint64_t*, uint64_t*, uint64_t*);
typedef BOOL (*volume_path_name_w)(LPCWSTR, LPWSTR, DWORD);

template <class F>
F kernel32_function(const char* name) {
  // Looked up at run time so that the program still starts where kernel32 lacks the function;
  // callers must handle null.
  HMODULE k = GetModuleHandleA("kernel32.dll");
  return k != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(k, name))) : nullptr;
}

}  // namespace

win32_dir* winnt_dir::make(const std::u16string& path) { return new (std::nothrow) winnt_dir(path); }

i_dir::iterator* winnt_dir::search(const std::u16string& resolved_pattern, bool long_form) {
  std::u16string pattern = resolved_pattern;
  if (long_form && !add_long_path_prefix(resolved_pattern, &pattern)) {
    status = status_not_found;
    return nullptr;
  }
  // FindFirstFileW does not accept a pattern ending in a backslash.
  if (!long_form && !pattern.empty() && pattern.back() == u'\\') pattern.pop_back();
  return new (std::nothrow) iterator(pattern);
}

void winnt_dir::uppercase(std::u16string* text) {
  CharUpperBuffW(text->data(), static_cast<DWORD>(text->size()));
}

bool winnt_dir::delete_resolved(const std::u16string& resolved) {
  std::u16string p;
  if (!add_long_path_prefix(resolved, &p)) return win32::Fail(ERROR_BAD_PATHNAME);
  return DeleteFileW(p.c_str()) != FALSE;
}

bool winnt_dir::move_resolved(const std::u16string& from, const std::u16string& to) {
  std::u16string a, b;
  if (!add_long_path_prefix(from, &a) || !add_long_path_prefix(to, &b)) return win32::Fail(ERROR_BAD_PATHNAME);
  return MoveFileW(a.c_str(), b.c_str()) != FALSE;
}

HANDLE winnt_dir::create_file(const char16_t* name, uint32_t access, uint32_t share,
                              uint32_t disposition, uint32_t flags) {
  std::u16string resolved, full;
  if (!parse_host_path(path_, name, &resolved) || !add_long_path_prefix(resolved, &full)) {
    // No file call has been made yet, so the error code has to be set by hand for a caller that
    // reads GetLastError.
    SetLastError(ERROR_BAD_PATHNAME);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(full.c_str(), access, share, nullptr, disposition, flags, nullptr);
}

std::u16string winnt_dir::mount_point() {
  std::u16string resolved, full;
  if (!parse_host_path(path_, u"x", &resolved) || !add_long_path_prefix(resolved, &full)) return u"";
  if (auto f = kernel32_function<volume_path_name_w>("GetVolumePathNameW")) {
    char16_t root[MAX_PATH + 8];
    // An empty text means that the root is unknown; volume_kind and sector_size test for it before
    // using the result.
    if (f(full.c_str(), root, MAX_PATH + 8)) return root;
    return u"";
  }
  if (!parse_host_path(path_, u"\\x", &resolved)) return u"";
  return resolved.substr(0, resolved.size() - 2);  // "\x" less its "x"
}

uint8_t winnt_dir::volume_kind() {
  std::u16string resolved, full;
  if (!parse_host_path(path_, u"x", &resolved) || !add_long_path_prefix(resolved, &full))
    return kind_unknown;
  full.pop_back();  // the long form of this directory with its final "\"
  UINT type = GetDriveTypeW(full.c_str());
  // A directory that is not a volume's root can be answered this way, so the type is asked again
  // for the root of the volume it lies on.
  if (type == DRIVE_NO_ROOT_DIR) {
    std::u16string root = mount_point();
    if (!root.empty()) type = GetDriveTypeW(root.c_str());
  }
  return drive_kind(type);
}

void winnt_dir::free_space(uint64_t* total, uint64_t* free, uint64_t* available) {
  *total = *free = *available = 0;
  auto f = kernel32_function<disk_free_ex_w>("GetDiskFreeSpaceExW");
  if (f == nullptr) {
    status = status_read_failure;
    return;
  }
  std::u16string resolved, full;
  if (!parse_host_path(path_, u"x", &resolved) || !add_long_path_prefix(resolved, &full)) {
    status = status_read_failure;
    return;
  }
  full.pop_back();
  // The system's order is available, total, free, unlike this method's parameters.
  if (!f(full.c_str(), available, total, free)) {
    *total = *free = *available = 0;
    status = mapHostError(status_read_failure);
    return;
  }
  status = status_ok;
}

uint32_t winnt_dir::sector_size() {
  // 512 is the answer whenever the system gives none; it is set anew on each call, so an earlier
  // result does not linger.
  sector_size_ = 512;
  std::u16string resolved, full;
  if (!parse_host_path(path_, u"x", &resolved) || !add_long_path_prefix(resolved, &full))
    return sector_size_;
  full.pop_back();
  DWORD spc, bps, freec, total;
  BOOL ok = GetDiskFreeSpaceW(full.c_str(), &spc, &bps, &freec, &total);
  if (!ok && GetLastError() == ERROR_DIR_NOT_ROOT) {
    std::u16string root = mount_point();
    ok = !root.empty() && GetDiskFreeSpaceW(root.c_str(), &spc, &bps, &freec, &total);
  }
  if (ok) sector_size_ = bps;
  return sector_size_;
}

void winnt_dir::module_file_name(char16_t* buffer, uint32_t capacity) {
  if (capacity == 0) return;
  // On failure the buffer is made an empty text, so the caller can read it in either case.
  if (GetModuleFileNameW(nullptr, buffer, capacity) == 0) buffer[0] = 0;
}
