// dir_interfaces.h --- what a caller may do with a host directory: open, list, create, delete
//
// Directories report the outcome of their latest operation: each operation
// sets `status` to 0 on success or to the failure's code. Operations that hand
// out a new object answer null on failure, with the reason in the status of the
// directory called. Everything handed out belongs to the caller and keeps no
// reference to the directory that made it.
#pragma once

#include <cstdint>

#include "host/file_interfaces.h"
#include "host/file_object.h"

// Entry kinds (of a listing entry or of a directory's volume).
constexpr uint8_t kind_file = 0;
constexpr uint8_t kind_directory = 7;
constexpr uint8_t kind_removable = 9;
constexpr uint8_t kind_fixed = 10;
constexpr uint8_t kind_network = 11;
constexpr uint8_t kind_cdrom = 12;
constexpr uint8_t kind_ramdisk = 14;
constexpr uint8_t kind_unknown = 15;

class i_dir : public virtual file_object {
 public:
  // Opaque, copyable key of one entry.
  class identifier {
   public:
    virtual ~identifier() = default;
    virtual identifier* clone() = 0;
  };

  // Cursor over the entries of one directory, positioned on its first entry
  // when handed out; valid while `status` is 0. Once `status` is not 0 every
  // query answers its value for an unknown entry and `next` does nothing.
  class iterator : public virtual file_object {
   public:
    ~iterator() override = default;
    // Moves on; status 2 after the last entry.
    virtual void next() = 0;
    virtual i_dir::identifier* identifier() = 0;
    virtual const char16_t* name() = 0;
    // The 8.3 alternative name, or null.
    virtual const char16_t* short_name() { return nullptr; }
    virtual const char16_t* display_name() { return name(); }
    virtual uint64_t size() = 0;
    // Stored length (compressed size inside the resource archive; 0 on disk).
    virtual uint64_t packed_size() = 0;
    virtual uint8_t kind() = 0;
    // Milliseconds since 1970-01-01 00:00 UTC, 0 when unknown.
    virtual int64_t modified_time() { return 0; }
    virtual int64_t created_time() { return 0; }
    virtual int64_t accessed_time() { return 0; }
    // Win32 attribute bits, -1 when unknown.
    virtual int32_t attributes() { return -1; }
    // Reserved slots keep the table's layout; no caller uses them and no
    // implementation overrides them.
    virtual int32_t reserved_slot14() { return -1; }
    virtual bool hidden() { return false; }
    virtual int32_t reserved_slot16() { return -1; }
    virtual int32_t reserved_slot17() { return -1; }
    virtual int32_t reserved_slot18() { return 0; }
    virtual int32_t reserved_slot19() { return 0; }
    virtual int32_t reserved_slot20() { return 1; }
    virtual int32_t reserved_slot21() { return 0; }
    virtual int32_t reserved_slot22() { return 0; }
    virtual int32_t reserved_slot23() { return 0; }
    virtual bool reserved_slot24() { return false; }
    virtual int32_t reserved_slot25() { return 0; }
    virtual int32_t reserved_slot26() { return 0; }
  };

  virtual i_file* open_read(const char16_t* name) = 0;
  virtual i_file* open_read_id(iterator* entry) = 0;
  virtual i_dir* open_dir(const char16_t* path) = 0;
  virtual i_dir* open_dir_id(iterator* entry) = 0;
  // Answers the directory that holds the path's last part and moves `*path`
  // to that part.
  virtual i_dir* open_path(const char16_t** path) = 0;
  virtual iterator* begin() = 0;
  virtual iterator* find(const char16_t* name) = 0;
  // An iterator on this directory's own entry in its parent.
  virtual iterator* self_entry() = 0;
  virtual const char16_t* path() = 0;
  // 0 the same directory, 1 `other` lies below this one, 2 unrelated.
  virtual int relation(i_dir* other) = 0;
  virtual int reserved_query() { return 0; }
  virtual uint8_t volume_kind() { return kind_unknown; }
  // Bytes on the volume; default: all 0 and status 14.
  virtual void free_space(uint64_t* total, uint64_t* free, uint64_t* available);
  ~i_dir() override = default;
};

// A directory whose entries can be listed; files come out with their size.
class si_dir : public i_dir {
 public:
  si_file* open_read(const char16_t* name) override = 0;
  si_file* open_read_id(iterator* entry) override = 0;
  si_dir* open_dir(const char16_t* path) override = 0;
  si_dir* open_dir_id(iterator* entry) override = 0;
  si_dir* open_path(const char16_t** path) override = 0;
};

// Files come out positionable.
class ri_dir : public si_dir {
 public:
  ri_file* open_read(const char16_t* name) override = 0;
  ri_file* open_read_id(iterator* entry) override = 0;
  ri_dir* open_dir(const char16_t* path) override = 0;
  ri_dir* open_dir_id(iterator* entry) override = 0;
  ri_dir* open_path(const char16_t** path) override = 0;
};

class o_dir : public virtual file_object {
 public:
  // An existing file, not cut: writing starts at 0 and overwrites.
  virtual o_file* open_write(const char16_t* name) = 0;
  // A new file, replacing an existing one.
  virtual o_file* create_write(const char16_t* name) = 0;
  virtual void delete_file(const char16_t* name) = 0;
  virtual void rename_file(const char16_t* old_name, const char16_t* new_name) = 0;
  virtual void reserved_operation() {}
  virtual o_dir* open_dir(const char16_t* path) = 0;
  virtual o_dir* open_path(const char16_t** path) = 0;
  // A new file only: fails (status 10) when the name exists, so that nothing
  // that appeared meanwhile is ever cut. Default: null with status 14.
  virtual o_file* create_new(const char16_t* name);
  // Puts the names of this directory's entries (files made, renamed or
  // deleted in it) on stable storage. Default: status 14.
  virtual void flush();
  ~o_dir() override = default;
};

class ro_dir : public o_dir {};

class rio_dir : public ri_dir, public ro_dir {
 public:
  rio_dir* open_dir(const char16_t* path) override = 0;
  rio_dir* open_dir_id(iterator* entry) override = 0;
  rio_dir* open_path(const char16_t** path) override = 0;
  ~rio_dir() override = default;
  ro_file* open_write(const char16_t* name) override = 0;
  virtual ro_file* open_write_id(iterator* entry) = 0;
  virtual rio_file* open_read_write(const char16_t* name) = 0;
  virtual rio_file* open_read_write_id(iterator* entry) = 0;
};

// Files written past the system cache, in whole sectors.
class nocache_dir : public virtual o_dir {
 public:
  // Null with status 14 until sector_size has been asked, or for a name that
  // is not a plain name inside this directory.
  virtual o_file* create_nocache(const char16_t* name) = 0;
  virtual uint32_t sector_size() = 0;
  ~nocache_dir() override = default;
};

// The only identifier: a shared, reference-counted byte block (a 32-bit count
// followed by the bytes). Clones share the block; the last one frees it.
class binary_identifier : public i_dir::identifier {
 public:
  // Null when the block cannot be allocated.
  static binary_identifier* make(const void* bytes, uint32_t length);
  ~binary_identifier() override;
  identifier* clone() override;
  const uint8_t* bytes() const { return block_ + sizeof(uint32_t); }
  uint32_t length() const { return length_; }

 private:
  binary_identifier(uint8_t* block, uint32_t length) : block_(block), length_(length) {}
  uint8_t* block_;
  uint32_t length_;
};
