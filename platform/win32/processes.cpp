// processes.cpp --- processes from /proc, the stand-in's window list, shell icons
#include "platform/win32/processes.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/win32/codepage.h"
#include "platform/win32/drive_map.h"
#include "platform/win32/input_file.h"
#include "platform/win32/last_error.h"
#include "platform/win32/profile.h"

namespace win32 {
namespace {

// Presents processes read from /proc, and a window list held inside the program, through the Win32
// toolhelp, module and window calls. ReadProcess fills a record that a snapshot or process handle
// then keeps, so later calls report the state at that moment and not the present one. Windows sit
// in one list guarded by `windowLock`; a window handle is the address of its entry and is looked
// up under the lock before use. The ANSI process and module calls convert what their wide forms
// return.
struct ProcessInfo {
  DWORD pid = 0;
  DWORD parent = 0;
  DWORD threads = 1;
  std::string name;  // program file name (or the kernel's short name)
  std::string exe;   // host path of the program file; empty when unreadable
};

bool ReadProcess(DWORD pid, ProcessInfo* out) {
  std::string base = "/proc/" + std::to_string(pid);
  InputFile stat(base + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  out->pid = pid;
  // The name stands in parentheses and may itself contain spaces and parentheses, so the last ')'
  // of the line ends it: `7 (a) b) S 1` gives `a) b`.
  size_t close = line.rfind(')');
  size_t open = line.find('(');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  out->name = line.substr(open + 1, close - open - 1);
  // Fields after the name: state ppid ... num_threads is the 18th of them.
  std::string rest = line.substr(close + 2);
  std::vector<std::string> fields;
  size_t i = 0;
  while (i < rest.size()) {
    size_t end = rest.find(' ', i);
    if (end == std::string::npos) end = rest.size();
    fields.push_back(rest.substr(i, end - i));
    i = end + 1;
  }
  // Counted from 0, the parent is field 1 and the thread count field 17. A shorter line leaves the
  // defaults, parent 0 and one thread.
  if (fields.size() > 17) {
    out->parent = static_cast<DWORD>(std::strtoul(fields[1].c_str(), nullptr, 10));
    out->threads = static_cast<DWORD>(std::strtoul(fields[17].c_str(), nullptr, 10));
  }
  char buf[4096];
  ssize_t n = readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
  // The link cannot be read for every process, for instance another user's. The name from the stat
  // line then stays and `exe` remains empty, which the module calls treat as access denied.
  if (n > 0) {
    buf[n] = 0;
    out->exe = buf;
    const char* slash = std::strrchr(buf, '/');
    out->name = slash ? slash + 1 : buf;
  }
  return true;
}

std::vector<ProcessInfo> AllProcesses() {
  std::vector<ProcessInfo> out;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return out;
  while (struct dirent* d = readdir(dir)) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(d->d_name, &end, 10);
    // Only entries named wholly in digits are processes; "self" stops at its first letter and is
    // skipped.
    if (end == d->d_name || *end != 0) continue;
    ProcessInfo p;
    // A process can end between the listing and this read; it is then left out.
    if (ReadProcess(static_cast<DWORD>(pid), &p)) out.push_back(p);
  }
  closedir(dir);
  // readdir promises no order, so sorting makes the walk go by rising process number.
  std::sort(out.begin(), out.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
  return out;
}

// The state behind a toolhelp handle. A process snapshot walks `processes`, with `next` as the
// index of the entry to hand out; a module snapshot sets `modules` and uses only `owner`.
class Snapshot : public HandleObject {
 public:
  std::vector<ProcessInfo> processes;
  size_t next = 0;
  bool modules = false;
  ProcessInfo owner;  // for a module snapshot
};

// Keeps what was read when the process was opened. It is not read again, so the record outlasts
// the process itself.
class ProcessHandle : public HandleObject {
 public:
  ProcessInfo info;
};

// Cuts the text to fit and always terminates it. `capacity` counts the terminator and must be at
// least 1, because `capacity - 1` would wrap round at 0; callers that take it from outside check
// this first.
void CopyWide(const std::u16string& text, WCHAR* out, size_t capacity) {
  size_t n = std::min(text.size(), capacity - 1);
  std::copy(text.begin(), text.begin() + n, out);
  out[n] = 0;
}

void CopyAnsi(const std::string& text, CHAR* out, size_t capacity) {
  size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

bool FillProcess(Snapshot* s, PROCESSENTRY32W* e) {
  // A process walk over a module snapshot ends at once, with the same error that marks the end of
  // a normal walk.
  if (s->modules || s->next >= s->processes.size()) return Fail(ERROR_NO_MORE_FILES);
  const ProcessInfo& p = s->processes[s->next++];
  // The memset would wipe the size that the caller filled in, so it is saved and put back.
  DWORD size = e->dwSize;
  std::memset(e, 0, sizeof *e);
  e->dwSize = size;
  e->th32ProcessID = p.pid;
  e->th32ParentProcessID = p.parent;
  e->cntThreads = p.threads;
  CopyWide(Utf8ToWide(p.name), e->szExeFile, MAX_PATH);
  return true;
}

void ToAnsi(const PROCESSENTRY32W& w, PROCESSENTRY32* a) {
  // Relies on both structures having the same layout up to the name. The copy brings along the
  // wide structure's size, so `dwSize` has to be set after it.
  std::memcpy(a, &w, offsetof(PROCESSENTRY32W, szExeFile));
  a->dwSize = sizeof *a;
  CopyAnsi(WideToAnsi(w.szExeFile), a->szExeFile, MAX_PATH);
}

// The window list and the icons made so far.
struct Window {
  WindowSpec spec;
  HICON icon = nullptr;
};
std::mutex windowLock;
// Entries are held by pointer so that growth of the vector does not move them, since their
// addresses serve as handles. The list itself is never destroyed and so stays usable while the
// program exits.
std::vector<std::unique_ptr<Window>>& Windows() {
  static auto* list = new std::vector<std::unique_ptr<Window>>;
  return *list;
}

// Compares addresses only, so a handle that is not in the list is never dereferenced. The caller
// must hold `windowLock` for as long as it uses the result.
Window* FindWindow(HWND h) {
  for (auto& w : Windows())
    if (w.get() == static_cast<void*>(h)) return w.get();
  return nullptr;
}

class IconHandle : public HandleObject {
 public:
  IconImage image;
};

HICON MakeIcon(uint32_t colour) {
  auto* icon = new IconHandle;
  icon->image.width = icon->image.height = 16;
  icon->image.pixels.assign(16 * 16, colour);
  return icon;
}

// Counts calls of LoadImageA, failed ones included. It is atomic because that call does not take
// `windowLock`.
std::atomic<int> iconLoads{0};

}  // namespace

HICON NewIcon(const IconImage& image) {
  auto* icon = new IconHandle;
  icon->image = image;
  return icon;
}

// The pointer leads into the icon object itself and is valid only until the icon is destroyed.
const IconImage* IconPixels(HICON icon) {
  auto* h = FromHandle<IconHandle>(icon);
  return h != nullptr ? &h->image : nullptr;
}

HWND AddTopLevelWindow(const WindowSpec& spec) {
  std::lock_guard<std::mutex> hold(windowLock);
  auto w = std::make_unique<Window>();
  w->spec = spec;
  // Mixing in the process number gives windows of different processes different colours: process 1
  // gets 0xFF0080FE.
  if (spec.hasIcon) w->icon = MakeIcon(0xFF0080FFu ^ spec.processId);
  // The address must be taken before the move below, which leaves `w` empty.
  HWND h = w.get();
  Windows().push_back(std::move(w));
  return h;
}

void RemoveAllWindows() {
  std::lock_guard<std::mutex> hold(windowLock);
  // A window holds its icon as a bare handle, so clearing the list alone would leak the icons.
  for (auto& w : Windows()) delete FromHandle<IconHandle>(w->icon);
  Windows().clear();
}

int IconLoadCount() { return iconLoads.load(); }

}  // namespace win32

using namespace win32;

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
  if (!CurrentProfile().toolhelp) {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
  }
  auto* s = new Snapshot;
  // The process flag wins when both are given. With neither, the snapshot stays empty and a walk
  // ends at once.
  if (flags & TH32CS_SNAPPROCESS) {
    s->processes = AllProcesses();
  } else if (flags & TH32CS_SNAPMODULE) {
    DWORD pid = processId == 0 ? static_cast<DWORD>(getpid()) : processId;
    if (!ReadProcess(pid, &s->owner) || s->owner.exe.empty()) {
      delete s;
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    s->modules = true;
  }
  return s;
}

BOOL Process32FirstW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  auto* s = FromHandle<Snapshot>(snapshot);
  if (s == nullptr || entry == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Starting over is possible at any time and shows the same processes, since the list was taken
  // when the snapshot was made.
  s->next = 0;
  return FillProcess(s, entry);
}

BOOL Process32NextW(HANDLE snapshot, PROCESSENTRY32W* entry) {
  auto* s = FromHandle<Snapshot>(snapshot);
  if (s == nullptr || entry == nullptr) return Fail(ERROR_INVALID_HANDLE);
  return FillProcess(s, entry);
}

BOOL Process32First(HANDLE snapshot, PROCESSENTRY32* entry) {
  PROCESSENTRY32W w{};
  w.dwSize = sizeof w;
  if (entry == nullptr || !Process32FirstW(snapshot, &w)) return FALSE;
  ToAnsi(w, entry);
  return TRUE;
}

BOOL Process32Next(HANDLE snapshot, PROCESSENTRY32* entry) {
  PROCESSENTRY32W w{};
  w.dwSize = sizeof w;
  if (entry == nullptr || !Process32NextW(snapshot, &w)) return FALSE;
  ToAnsi(w, entry);
  return TRUE;
}

BOOL Module32FirstW(HANDLE snapshot, MODULEENTRY32W* entry) {
  auto* s = FromHandle<Snapshot>(snapshot);
  if (s == nullptr || entry == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // A module snapshot knows one module, the program file of its owner.
  if (!s->modules) return Fail(ERROR_NO_MORE_FILES);
  DWORD size = entry->dwSize;
  std::memset(entry, 0, sizeof *entry);
  entry->dwSize = size;
  entry->th32ProcessID = s->owner.pid;
  CopyWide(Utf8ToWide(s->owner.name), entry->szModule, 256);
  CopyWide(HostToWindows(s->owner.exe), entry->szExePath, MAX_PATH);
  return TRUE;
}

BOOL Module32First(HANDLE snapshot, MODULEENTRY32* entry) {
  MODULEENTRY32W w{};
  w.dwSize = sizeof w;
  if (entry == nullptr || !Module32FirstW(snapshot, &w)) return FALSE;
  std::memcpy(entry, &w, offsetof(MODULEENTRY32W, szModule));
  entry->dwSize = sizeof *entry;
  CopyAnsi(WideToAnsi(w.szModule), entry->szModule, 256);
  CopyAnsi(WideToAnsi(w.szExePath), entry->szExePath, MAX_PATH);
  return TRUE;
}

// The access rights asked for are not looked at; the call succeeds when the process can be read
// from /proc.
HANDLE OpenProcess(DWORD, BOOL, DWORD processId) {
  auto* h = new ProcessHandle;
  if (!ReadProcess(processId, &h->info)) {
    delete h;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return h;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// Reports exactly one module and uses the process handle as its module handle. `needed` is set
// even when `modules` is too small, so a caller can ask for the size first.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD needed) {
  auto* p = FromHandle<ProcessHandle>(process);
  if (p == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (p->info.exe.empty()) return Fail(ERROR_ACCESS_DENIED);
  if (needed) *needed = sizeof(HMODULE);
  if (bytes >= sizeof(HMODULE) && modules != nullptr) modules[0] = p;  // the program comes first
  return TRUE;
}

DWORD GetModuleBaseNameW(HANDLE process, HMODULE, LPWSTR name, DWORD capacity) {
  auto* p = FromHandle<ProcessHandle>(process);
  if (p == nullptr || p->info.exe.empty() || capacity == 0) return Fail(ERROR_ACCESS_DENIED);
  CopyWide(Utf8ToWide(p->info.name), name, capacity);
  // Measured after the copy, so a cut name answers the length actually stored.
  return static_cast<DWORD>(std::char_traits<char16_t>::length(name));
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE, LPWSTR name, DWORD capacity) {
  auto* p = FromHandle<ProcessHandle>(process);
  if (p == nullptr || p->info.exe.empty() || capacity == 0) return Fail(ERROR_ACCESS_DENIED);
  CopyWide(HostToWindows(p->info.exe), name, capacity);
  return static_cast<DWORD>(std::char_traits<char16_t>::length(name));
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM parameter) {
  // The handles are copied and the lock is released before the callbacks run. A callback may call
  // GetWindowTextW and the like, which take the same non-recursive mutex and would deadlock if it
  // were still held.
  std::vector<HWND> handles;
  {
    std::lock_guard<std::mutex> hold(windowLock);
    for (auto& w : Windows()) handles.push_back(w.get());
  }
  for (HWND h : handles)
    if (!callback(h, parameter)) break;
  // A callback that stops the walk does not make the call fail.
  return TRUE;
}

BOOL IsWindowVisible(HWND window) {
  std::lock_guard<std::mutex> hold(windowLock);
  Window* w = FindWindow(window);
  return w != nullptr && (w->spec.style & WS_VISIBLE) != 0;
}

LONG GetWindowLongA(HWND window, int index) {
  std::lock_guard<std::mutex> hold(windowLock);
  Window* w = FindWindow(window);
  if (w == nullptr || index != GWL_STYLE) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  return static_cast<LONG>(w->spec.style);
}

HWND GetParent(HWND window) {
  std::lock_guard<std::mutex> hold(windowLock);
  Window* w = FindWindow(window);
  return w != nullptr ? w->spec.parent : nullptr;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
  std::lock_guard<std::mutex> hold(windowLock);
  Window* w = FindWindow(window);
  if (w == nullptr) return 0;
  if (processId) *processId = w->spec.processId;
  // Threads are not tracked, so each known window answers 1; only the process number tells windows
  // apart.
  return 1;
}

int GetWindowTextW(HWND window, LPWSTR text, int capacity) {
  std::lock_guard<std::mutex> hold(windowLock);
  Window* w = FindWindow(window);
  if (w == nullptr || capacity <= 0) return 0;
  CopyWide(w->spec.title, text, static_cast<size_t>(capacity));
  return static_cast<int>(std::char_traits<char16_t>::length(text));
}

int GetWindowTextA(HWND window, LPSTR text, int capacity) {
  std::u16string title;
  {
    std::lock_guard<std::mutex> hold(windowLock);
    Window* w = FindWindow(window);
    if (w == nullptr || capacity <= 0) return 0;
    // The title is copied under the lock so that the conversion can run without it.
    title = w->spec.title;
  }
  CopyAnsi(WideToAnsi(title), text, static_cast<size_t>(capacity));
  return static_cast<int>(std::strlen(text));
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
  std::lock_guard<std::mutex> hold(windowLock);
  Window* w = FindWindow(window);
  if (w == nullptr) return Fail(ERROR_INVALID_WINDOW_HANDLE);
  w->spec.title = text != nullptr ? std::u16string(text) : std::u16string();
  return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  return SetWindowTextW(window, text != nullptr ? AnsiToWide(text).c_str() : nullptr);
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM) {
  std::lock_guard<std::mutex> hold(windowLock);
  Window* w = FindWindow(window);
  if (w == nullptr || message != WM_GETICON || wParam != ICON_SMALL) return 0;
  // The icon still belongs to the window list. A caller must not destroy it, because
  // RemoveAllWindows deletes it later.
  return reinterpret_cast<LRESULT>(w->icon);
}

uintptr_t GetClassLongA(HWND, int) { return 0; }

HANDLE LoadImageA(HMODULE module, LPCSTR name, UINT type, int, int, UINT) {
  ++iconLoads;
  // `name` carries a number in place of a string address, so it is compared as an integer and must
  // not be read as text.
  if (module == nullptr || type != IMAGE_ICON || reinterpret_cast<uintptr_t>(name) != 153) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  // Each successful call makes a new icon, which the caller releases with DestroyIcon.
  return MakeIcon(0xFFC0C0C0u);
}

BOOL DestroyIcon(HICON icon) {
  auto* h = FromHandle<IconHandle>(icon);
  if (h == nullptr) return Fail(ERROR_INVALID_HANDLE);
  delete h;
  return TRUE;
}

