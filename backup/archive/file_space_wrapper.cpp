// file_space_wrapper.cpp --- host directories as archive file spaces
#include "backup/archive/file_space_wrapper.h"

#include <algorithm>
#include <new>

#include "backup/archive/volume_writer.h"

namespace backupmedia {

// Presents a host directory as an archive file space and builds the archive writer on top of it.
// Calls go through to the directory, and its status is then moved into the wrapper's own. The
// no-cache form differs in how it creates files and in its alignment. The wrapper owns the
// directory and deletes it.
FileSpaceWrapper::FileSpaceWrapper(o_dir* dir) : dir_(dir) {}
FileSpaceWrapper::~FileSpaceWrapper() { delete dir_; }

void FileSpaceWrapper::TakeDirStatus() {
  status = dir_->status;
  // Cleared so that one failure is not seen again after the next call.
  dir_->status = 0;
}

o_file* FileSpaceWrapper::create(const char16_t* name, uint64_t, uint32_t) {
  o_file* f = dir_->create_write(name);
  TakeDirStatus();
  return f;
}

void FileSpaceWrapper::delete_file(const char16_t* name) {
  dir_->delete_file(name);
  TakeDirStatus();
}

void FileSpaceWrapper::rename(const char16_t* oldName, const char16_t* newName) {
  dir_->rename_file(oldName, newName);
  TakeDirStatus();
}

void FileSpaceWrapper::before_next_volume() {
  dir_->reserved_operation();
  TakeDirStatus();
}

void FileSpaceWrapper::flush_folder() {
  dir_->flush();
  TakeDirStatus();
}

// In CreateFileArchiveWriter both pointers lead to the same object, so only the base class deletes
// it. The alignment is at least 1024: 512-byte sectors give 1024, 4096-byte sectors give 4096.
FileSpaceWrapperNoCache::FileSpaceWrapperNoCache(o_dir* dir, nocache_dir* nocache)
    : FileSpaceWrapper(dir), nocache_(nocache), alignment_(std::max(nocache->sector_size(), 1024u)) {
  nocache_->status = 0;
}

o_file* FileSpaceWrapperNoCache::create(const char16_t* name, uint64_t, uint32_t) {
  o_file* f = nocache_->create_nocache(name);
  status = nocache_->status;
  nocache_->status = 0;
  return f;
}

MultiFileArchiveWriter* CreateFileArchiveWriter(o_dir* dir, const char16_t* prefix,
                                                const char16_t* extension,
                                                NextVolumeCallback* callback, uint64_t limit) {
  if (!dir || !prefix || !extension) return nullptr;
  const char16_t* name = prefix;
  // Takes the address of name, and the writer below is given name as this call leaves it.
  o_dir* holder = dir->open_path(&name);
  if (!holder) return nullptr;
  FileSpaceWrapper* space;
  if (nocache_dir* nocache = dynamic_cast<nocache_dir*>(holder))
    space = new (std::nothrow) FileSpaceWrapperNoCache(holder, nocache);
  else
    space = new (std::nothrow) FileSpaceWrapper(holder);
  if (!space) {
    // No wrapper took the directory over, so it is deleted directly; after this point it goes with
    // space.
    delete holder;
    return nullptr;
  }
  MultiFileArchiveWriter* writer = nullptr;
  try {
    writer = new MultiFileArchiveWriter(space, name, extension, callback, limit);
  } catch (const std::bad_alloc&) {
    // Frees holder as well, through the wrapper's destructor.
    delete space;
    return nullptr;
  }
  if (writer->status) {
    delete writer;
    return nullptr;
  }
  return writer;
}

}  // namespace backupmedia
