// win32_dir_iterator.cpp --- listing entries and drive letters of host directories
#include <cstring>

#include "host/win32_dir.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/process_dirs.h"
#include "platform/win32/volumes.h"

namespace {

// Steps through directory entries and drive letters. For folders, a family's subclass opens the
// search and fetches entries into `data_`; the code here skips unusable ones, and the getters read
// the current entry or answer a neutral value when there is none. Drive letters come from a bit
// mask taken once at construction. Both kinds stop for good once `status` is no longer ok.
bool dots(const char16_t* name) {
  return (name[0] == u'.' && name[1] == 0) || (name[0] == u'.' && name[1] == u'.' && name[2] == 0);
}

}  // namespace

win32_dir::iterator::~iterator() {
  if (handle_ != INVALID_HANDLE_VALUE) FindClose(handle_);
}

bool win32_dir::iterator::usable() const { return !dots(data_.cFileName); }

// The first entry may itself be "." or "..". A subclass calls this when its search is open, since
// next relies on its find_next.
void win32_dir::iterator::settle() {
  if (status == status_ok && handle_ != INVALID_HANDLE_VALUE && !usable()) next();
}

void win32_dir::iterator::next() {
  if (status != status_ok) return;
  if (handle_ == INVALID_HANDLE_VALUE) {
    status = status_end;
    return;
  }
  do {
    if (!find_next()) {
      status = mapHostError(status_read_failure);  // 2 at the normal end
      return;
    }
  } while (!usable());
}

const char16_t* win32_dir::iterator::name() { return valid() ? data_.cFileName : nullptr; }

const char16_t* win32_dir::iterator::short_name() {
  return valid() && data_.cAlternateFileName[0] != 0 ? data_.cAlternateFileName : nullptr;
}

uint64_t win32_dir::iterator::size() {
  if (!valid()) return 0;
  return (static_cast<uint64_t>(data_.nFileSizeHigh) << 32) | data_.nFileSizeLow;
}

uint8_t win32_dir::iterator::kind() {
  if (!valid()) return kind_unknown;
  return (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? kind_directory : kind_file;
}

// The mask drops the normal attribute 0x80, so a plain file gives 0, while archive 0x20 is kept.
// Masked values are never negative, which leaves -1 free for "no entry".
int32_t win32_dir::iterator::attributes() {
  if (!valid()) return -1;
  return static_cast<int32_t>(data_.dwFileAttributes & 0x7F37);
}

bool win32_dir::iterator::hidden() {
  if (!valid()) return true;
  return (data_.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

// Converts 100-nanosecond ticks since 1601 into milliseconds since 1970, both UTC; 0 means no
// time. For example 116444736010000000 gives 1000.
int64_t win32_dir::iterator::time_of(const FILETIME& t) {
  int64_t ft = static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  if (ft == 0) return 0;
  if (local_epoch_ == 0) {
    TIME_ZONE_INFORMATION tz;
    GetTimeZoneInformation(&tz);
    // Bias is in minutes, 600000000 ticks each, and is added to local time to get UTC. With a bias
    // of -60, local midnight is 116444700000000000.
    local_epoch_ = static_cast<int64_t>(tz.Bias) * 600000000LL + 116444736000000000LL;
  }
  // Stamps of 1970-01-01 00:00 local time stand for a missing time.
  if (ft == local_epoch_) return 0;
  return ft / 10000 - 11644473600000LL;
}

int64_t win32_dir::iterator::modified_time() { return valid() ? time_of(data_.ftLastWriteTime) : 0; }
int64_t win32_dir::iterator::created_time() { return valid() ? time_of(data_.ftCreationTime) : 0; }
int64_t win32_dir::iterator::accessed_time() { return valid() ? time_of(data_.ftLastAccessTime) : 0; }

// Starts one before 'A', so that next finds the first present drive. Bit 0 of the mask is A: a
// mask of 0xC lists C, then D.
win32_dir::letter_iterator::letter_iterator() : mask_(GetLogicalDrives()), letter_(u'A' - 1) { next(); }

win32_dir::letter_iterator::letter_iterator(char16_t letter) : mask_(GetLogicalDrives()) {
  letter_ = (letter >= u'a' && letter <= u'z') ? static_cast<char16_t>(letter - 32) : letter;
  if (letter_ < u'A' || letter_ > u'Z' || !(mask_ & (1u << (letter_ - u'A')))) status = status_end;
}

void win32_dir::letter_iterator::next() {
  if (status != status_ok) return;
  // Forgets the previous drive's type; kind asks Windows only when called.
  kind_ = 0;
  for (;;) {
    // Tested before the increment, so the shift never goes beyond bit 25.
    if (letter_ == u'Z') {
      status = status_end;
      return;
    }
    ++letter_;
    if (mask_ & (1u << (letter_ - u'A'))) return;
  }
}

i_dir::identifier* win32_dir::letter_iterator::identifier() {
  if (status != status_ok) return nullptr;
  // The identifier's bytes are the letter and a terminating zero, 4 bytes in all.
  char16_t block[2] = {letter_, 0};
  return binary_identifier::make(block, sizeof block);
}

const char16_t* win32_dir::letter_iterator::name() {
  if (status != status_ok) return nullptr;
  // The text lives in the iterator, so a pointer from an earlier call shows the new letter after
  // the next one.
  text_[0] = letter_;
  return text_;
}

uint8_t win32_dir::letter_iterator::kind() {
  if (status != status_ok) return kind_unknown;
  if (kind_ == 0) {
    char root[4] = {static_cast<char>(letter_), ':', '\\', 0};
    kind_ = drive_kind(GetDriveTypeA(root));
  }
  return kind_;
}
