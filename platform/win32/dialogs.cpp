// dialogs.cpp --- file dialogs answered from a queue, with a record of each call
#include "platform/win32/dialogs.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/win32/codepage.h"
#include "platform/win32/text_case.h"

namespace win32 {
namespace {

// Answers the open and save dialogs without showing anything. Run checks the caller's record,
// stores a wide copy of the request, takes the next queued answer and writes the path, offsets and
// flags back in the caller's character type. The queue and the request list share one lock, while
// the error code belongs to the calling thread. Answers must be queued before the call that should
// receive them.
constexpr size_t kMaxFilterTexts = 256;  // a list without its final empty text ends here

std::mutex queueLock;
std::deque<FileDialogAnswer>& Answers() {
  static auto* answers = new std::deque<FileDialogAnswer>;
  return *answers;
}
std::vector<FileDialogRequest>& Requests() {
  static auto* requests = new std::vector<FileDialogRequest>;
  return *requests;
}
// Kept for each thread, so a dialog call elsewhere cannot change what CommDlgExtendedError answers
// here.
thread_local DWORD lastDialogError = 0;

std::u16string Wide(const char16_t* text) { return text != nullptr ? std::u16string(text) : std::u16string(); }
std::u16string Wide(const char* text) { return text != nullptr ? AnsiToWide(text) : std::u16string(); }
// The second parameter carries no value; its type picks the overload, so Run can write one call
// for both character types.
std::u16string Native(const std::u16string& text, char16_t) { return text; }
std::string Native(const std::u16string& text, char) { return WideToAnsi(text); }

template <class Char>
size_t Length(const Char* text) {
  return std::char_traits<Char>::length(text);
}

template <class Char>
std::vector<std::u16string> Filter(const Char* list) {
  std::vector<std::u16string> texts;
  // An empty text ends the list: "Text\0*.txt\0\0" gives the two entries "Text" and "*.txt".
  while (list != nullptr && *list != 0 && texts.size() < kMaxFilterTexts) {
    texts.push_back(Wide(list));
    list += Length(list) + 1;
  }
  return texts;
}

template <class Char>
void CopyCut(const std::basic_string<Char>& text, Char* out, size_t capacity) {
  // A null or zero-sized target is skipped, which makes lpstrFileTitle optional.
  if (out == nullptr || capacity == 0) return;
  size_t n = std::min(text.size(), capacity - 1);
  std::copy(text.begin(), text.begin() + n, out);
  out[n] = 0;
}

template <class Char, class Record>
BOOL Run(Record* d, bool save) {
  // The size is checked before other fields are read, as they only have meaning when the layout
  // matches.
  if (d == nullptr || d->lStructSize != sizeof *d) {
    lastDialogError = d == nullptr ? CDERR_INITIALIZATION : CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (d->lpstrFile == nullptr || d->nMaxFile == 0) {
    lastDialogError = CDERR_INITIALIZATION;
    return FALSE;
  }
  FileDialogRequest request;
  request.save = save;
  request.title = Wide(d->lpstrTitle);
  request.initialDir = Wide(d->lpstrInitialDir);
  // Must be read before the answer is written, because lpstrFile serves as input and output.
  request.initialFile = Wide(d->lpstrFile);
  request.defaultExtension = Wide(d->lpstrDefExt);
  request.filter = Filter(d->lpstrFilter);
  request.filterIndex = d->nFilterIndex;
  request.flags = d->Flags;
  FileDialogAnswer answer;
  {
    // Recording and taking the answer under one lock keeps requests and answers in the same order
    // across threads. Calls refused above neither record nor use up an answer.
    std::lock_guard<std::mutex> hold(queueLock);
    Requests().push_back(request);
    if (!Answers().empty()) {
      answer = Answers().front();
      Answers().pop_front();
    }
  }
  lastDialogError = 0;
  // A default answer has chosen false, so an empty queue ends here as a cancel.
  if (!answer.chosen) return FALSE;

  std::u16string path = answer.path;
  size_t nameAt = path.find_last_of(u"\\/");
  nameAt = nameAt == std::u16string::npos ? 0 : nameAt + 1;
  size_t dot = path.rfind(u'.');
  // A dot in a folder name does not count: in "C:\a.b\file" the dot is at 4 and the name starts at
  // 7, so the default extension is added.
  bool hasExtension = dot != std::u16string::npos && dot >= nameAt;
  if (!hasExtension && !request.defaultExtension.empty()) path += u"." + request.defaultExtension;

  auto native = Native(path, Char());
  // The terminator must fit too, and the upper limit keeps the offsets within a WORD.
  if (native.size() + 1 > d->nMaxFile || native.size() > 0xFFFE) {
    lastDialogError = FNERR_BUFFERTOOSMALL;
    // The size needed goes to the start of the buffer, as the system does.
    WORD needed = static_cast<WORD>(std::min<size_t>(native.size() + 1, 0xFFFF));
    if (d->nMaxFile * sizeof(Char) >= sizeof needed) std::memcpy(d->lpstrFile, &needed, sizeof needed);
    return FALSE;
  }
  CopyCut(native, d->lpstrFile, d->nMaxFile);
  // Offsets count the caller's characters, found in the text as stored.
  size_t nativeName = native.find_last_of(std::basic_string<Char>{Char('\\'), Char('/')});
  nativeName = nativeName == std::basic_string<Char>::npos ? 0 : nativeName + 1;
  size_t nativeDot = native.rfind(Char('.'));
  // For "C:\docs\a.txt" the name offset is 8 and the extension offset is 10.
  d->nFileOffset = static_cast<WORD>(nativeName);
  d->nFileExtension =
      static_cast<WORD>(nativeDot != std::basic_string<Char>::npos && nativeDot >= nativeName ? nativeDot + 1 : 0);
  CopyCut(native.substr(nativeName), d->lpstrFileTitle, d->nMaxFileTitle);
  if (answer.filterIndex != 0) d->nFilterIndex = answer.filterIndex;
  std::u16string extension = hasExtension ? path.substr(dot + 1) : request.defaultExtension;
  // The comparison ignores case: with default "txt", "a.TXT" clears the flag and "a.csv" sets it.
  // Without a default extension the flag is cleared.
  if (!request.defaultExtension.empty() && !SameTextNoCase(extension, request.defaultExtension))
    d->Flags |= OFN_EXTENSIONDIFFERENT;
  else
    d->Flags &= ~OFN_EXTENSIONDIFFERENT;
  return TRUE;
}

}  // namespace

void QueueFileDialogAnswer(const FileDialogAnswer& answer) {
  std::lock_guard<std::mutex> hold(queueLock);
  Answers().push_back(answer);
}

std::vector<FileDialogRequest> TakeFileDialogRequests() {
  std::lock_guard<std::mutex> hold(queueLock);
  std::vector<FileDialogRequest> out;
  out.swap(Requests());
  // Answers left unused are dropped as well, so they cannot reach a later dialog.
  Answers().clear();
  return out;
}

}  // namespace win32

BOOL GetOpenFileNameW(OPENFILENAMEW* dialog) { return win32::Run<char16_t>(dialog, false); }
BOOL GetOpenFileNameA(OPENFILENAMEA* dialog) { return win32::Run<char>(dialog, false); }
// Saving differs from opening only in the save mark of the recorded request.
BOOL GetSaveFileNameW(OPENFILENAMEW* dialog) { return win32::Run<char16_t>(dialog, true); }
BOOL GetSaveFileNameA(OPENFILENAMEA* dialog) { return win32::Run<char>(dialog, true); }
DWORD CommDlgExtendedError() { return win32::lastDialogError; }
