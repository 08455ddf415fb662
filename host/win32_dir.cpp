// win32_dir.cpp --- directory operations shared by the NT and 9x families
#include "host/win32_dir.h"

#include <new>

#include "host/host_path.h"
#include "host/win32_file.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "platform/win32/volumes.h"

namespace {

// Implements the directory operations that do not depend on the Windows family. Names are resolved
// against the directory's path, and the system calls go through virtual methods such as
// create_file, search and move_resolved, which the NT and 9x classes supply. Every operation
// reports through `status`, and those that hand out an object answer null on failure. File opens
// end in wrap, listings in settle_iterator, and the variants taking an entry check it and then
// open by its name.
bool plain_name(const char16_t* name) {
  for (const char16_t* p = name; *p; ++p)
    if (*p == u'/' || *p == u':' || *p == u'\\') return false;
  return true;
}

}  // namespace

// Types without a case, such as a drive with no root directory, count as unknown.
uint8_t drive_kind(uint32_t drive_type) {
  switch (drive_type) {
    case DRIVE_REMOVABLE: return kind_removable;
    case DRIVE_FIXED: return kind_fixed;
    case DRIVE_REMOTE: return kind_network;
    case DRIVE_CDROM: return kind_cdrom;
    case DRIVE_RAMDISK: return kind_ramdisk;
    default: return kind_unknown;
  }
}

// Turns the handle from create_file into a file object and sets `status`. `failure` is the status
// passed to mapHostError when the open failed.
win32_file* win32_dir::wrap(HANDLE h, uint8_t failure) {
  if (h == INVALID_HANDLE_VALUE) {
    status = mapHostError(failure);
    return nullptr;
  }
  auto* f = new (std::nothrow) win32_file(h);
  if (f == nullptr) {
    // Without a file object nobody else would close the handle.
    CloseHandle(h);
    status = status_no_memory;
    return nullptr;
  }
  status = status_ok;
  return f;
}

// Others may read the file meanwhile, but the open fails if someone has it open for writing.
ri_file* win32_dir::open_read(const char16_t* name) {
  return wrap(create_file(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
              status_not_found);
}

ri_file* win32_dir::open_read_id(i_dir::iterator* entry) {
  // An entry at its end or in error has no name to open, so it is refused first.
  if (entry == nullptr || entry->status != status_ok) {
    status = status_not_found;
    return nullptr;
  }
  return open_read(entry->name());
}

// Opens an existing file without truncating it, and with no sharing: nobody else can open it until
// it is closed.
ro_file* win32_dir::open_write(const char16_t* name) {
  return wrap(create_file(name, GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL), status_not_found);
}

ro_file* win32_dir::open_write_id(i_dir::iterator* entry) {
  if (entry == nullptr || entry->status != status_ok) {
    status = status_not_found;
    return nullptr;
  }
  return open_write(entry->name());
}

rio_file* win32_dir::open_read_write(const char16_t* name) {
  return wrap(create_file(name, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL),
              status_not_found);
}

rio_file* win32_dir::open_read_write_id(i_dir::iterator* entry) {
  if (entry == nullptr || entry->status != status_ok) {
    status = status_not_found;
    return nullptr;
  }
  return open_read_write(entry->name());
}

// An existing file is emptied and overwritten; create_new fails instead when the name is taken.
o_file* win32_dir::create_write(const char16_t* name) {
  return wrap(create_file(name, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL),
              status_cannot_create);
}

o_file* win32_dir::create_new(const char16_t* name) {
  return wrap(create_file(name, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL), status_cannot_create);
}

// Works only once `sector_size_` is known (it starts at 0) and for a name directly in this
// directory, without separators or a drive.
o_file* win32_dir::create_nocache(const char16_t* name) {
  if (sector_size_ == 0 || !plain_name(name)) {
    status = status_not_supported;
    return nullptr;
  }
  HANDLE h = create_file(name, GENERIC_WRITE, 0, CREATE_ALWAYS,
                         FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) {
    status = mapHostError(status_cannot_create);
    return nullptr;
  }
  // Unbuffered writes must be made in whole sectors, so this file type needs the sector size and
  // wrap cannot be used.
  auto* f = new (std::nothrow) win32_nocache_file(h, sector_size_);
  if (f == nullptr) {
    CloseHandle(h);
    status = status_no_memory;
    return nullptr;
  }
  status = status_ok;
  return f;
}

rio_dir* win32_dir::open_dir(const char16_t* path) {
  std::u16string resolved;
  if (!parse_host_path(path_, path, &resolved)) {
    status = status_not_found;
    return nullptr;
  }
  win32_dir* d = make(resolved);
  status = d != nullptr ? status_ok : status_no_memory;
  return d;
}

rio_dir* win32_dir::open_dir_id(i_dir::iterator* entry) {
  if (entry == nullptr || entry->status != status_ok) {
    status = status_not_found;
    return nullptr;
  }
  return open_dir(entry->name());
}

// Opens the folder part of `*path` and moves `*path` on to the file name. For "sub\a.txt" the last
// separator is at index 3, so "sub\" is opened and `*path` becomes "a.txt". Without a separator
// this directory itself is opened and `*path` stays, as it does on failure.
rio_dir* win32_dir::open_path(const char16_t** path) {
  const char16_t* last = nullptr;
  for (const char16_t* p = *path; *p; ++p)
    if (*p == u'/' || *p == u'\\' || *p == u':') last = p;
  if (last == nullptr) return open_dir(u".");
  // The separator is kept, so that "C:a.txt" gives "C:" and "\a.txt" gives "\".
  std::u16string head(*path, static_cast<size_t>(last - *path + 1));
  rio_dir* d = open_dir(head.c_str());
  if (d != nullptr) *path = last + 1;
  return d;
}

i_dir::iterator* win32_dir::settle_iterator(i_dir::iterator* it, bool empty_ok) {
  if (it == nullptr) {
    status = status_no_memory;
    return nullptr;
  }
  // An empty listing is a success for begin but not for find: the iterator is kept with its end
  // status while the directory reports ok.
  if (it->status == status_ok || (empty_ok && it->status == status_end)) {
    status = status_ok;
    return it;
  }
  status = it->status;
  delete it;
  return nullptr;
}

i_dir::iterator* win32_dir::begin() {
  if (path_.empty()) return settle_iterator(new (std::nothrow) letter_iterator(), true);
  return settle_iterator(search(path_ + u"*", false), true);
}

// At the machine level only a letter and a colon, such as "C:", is accepted. Elsewhere the name
// must be a single component, so the search cannot leave this directory.
i_dir::iterator* win32_dir::find(const char16_t* name) {
  if (path_.empty()) {
    // The tests run left to right and stop at the first failure, so a short name is not read past
    // its terminator.
    bool letter = name != nullptr && ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z')) &&
                  name[1] == u':' && name[2] == 0;
    if (!letter) {
      status = status_not_found;
      return nullptr;
    }
    return settle_iterator(new (std::nothrow) letter_iterator(name[0]), false);
  }
  std::u16string resolved;
  if (name == nullptr || !plain_name(name) || !parse_host_path(path_, name, &resolved)) {
    status = status_not_found;
    return nullptr;
  }
  return settle_iterator(search(resolved, true), false);
}

i_dir::iterator* win32_dir::self_entry() {
  if (path_.empty()) {
    status = status_not_supported;
    return nullptr;
  }
  // Three characters mean a drive root such as "C:\", which is an entry of no folder; its drive
  // letter entry stands in.
  if (path_.size() == 3) return settle_iterator(new (std::nothrow) letter_iterator(path_[0]), false);
  return settle_iterator(search(path_, false), false);
}

// Answers 0 for the same directory, 1 when `other` lies below this one and 2 otherwise. From
// "C:\Data\", "C:\Data\Sub\" gives 1. "C:\Database\" gives 2, because the final backslash is
// compared too.
int win32_dir::relation(i_dir* other) {
  if (other == nullptr) return 2;
  if (other == static_cast<i_dir*>(this)) return 0;
  const char16_t* op = other->path();
  std::u16string theirs = op != nullptr ? op : u"";
  // The machine level contains every path that is not empty.
  if (path_.empty()) return theirs.empty() ? 0 : 1;
  if (theirs.size() < path_.size()) return 2;
  bool prefix = theirs.compare(0, path_.size(), path_) == 0;
  // Case is ignored only in this second try, which uses the family's own uppercase rules.
  if (!prefix) {
    std::u16string mine = path_, head = theirs.substr(0, path_.size());
    uppercase(&mine);
    uppercase(&head);
    prefix = mine == head;
  }
  if (!prefix) return 2;
  return theirs.size() > path_.size() ? 1 : 0;
}

void win32_dir::delete_file(const char16_t* name) {
  std::u16string resolved;
  // An empty result is the machine level, which cannot be deleted.
  if (!parse_host_path(path_, name, &resolved) || resolved.empty()) {
    status = status_delete_failed;
    return;
  }
  status = delete_resolved(resolved) ? status_ok : mapHostError(status_delete_failed);
}

// Both names are resolved against this directory, so a new name with a folder part moves the file
// there.
void win32_dir::rename_file(const char16_t* old_name, const char16_t* new_name) {
  std::u16string from, to;
  if (!parse_host_path(path_, old_name, &from) || !parse_host_path(path_, new_name, &to) ||
      from.empty() || to.empty()) {
    status = status_rename_failed;
    return;
  }
  status = move_resolved(from, to) ? status_ok : mapHostError(status_rename_failed);
}

void win32_dir::flush() {
  if (path_.empty()) {
    status = status_not_supported;
    return;
  }
  // The folder is opened as a folder (backup semantics), with the write
  // access that FlushFileBuffers asks of its handle.
  HANDLE h = create_file(u".", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) {
    status = mapHostError(status_write_failure);
    return;
  }
  // The status is settled before CloseHandle, which could change the last error.
  status = FlushFileBuffers(h) ? status_ok : mapHostError(status_write_failure);
  CloseHandle(h);
}
