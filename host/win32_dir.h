// win32_dir.h --- host directories over Win32: NT (wide, long paths) and 9x (ANSI)
#pragma once

#include <cstdint>
#include <string>

#include "host/dir_interfaces.h"
#include "platform/win32/find.h"
#include "platform/win32/types.h"

class win32_file;

// The object holds two o_dir parts (the one inside ro_dir and the virtual one
// under nocache_dir), both acting on this directory; callers reach o_dir
// through ro_dir. The compiler's note about the second part is expected.
#pragma GCC diagnostic ignored "-Winaccessible-base"

// One directory of the host (path with a final "\"), or with an empty path the
// machine level, whose entries are the drive letters. Owns a copy of its path.
class win32_dir : public rio_dir, public nocache_dir {
 public:
  // Listing of one search pattern; skips "." and "..".
  class iterator : public i_dir::iterator {
   public:
    ~iterator() override;
    void next() override;
    i_dir::identifier* identifier() override = 0;
    const char16_t* name() override;
    const char16_t* short_name() override;
    uint64_t size() override;
    uint64_t packed_size() override { return 0; }
    uint8_t kind() override;
    int64_t modified_time() override;
    int64_t created_time() override;
    int64_t accessed_time() override;
    int32_t attributes() override;
    bool hidden() override;

   protected:
    iterator() = default;
    bool valid() const { return status == status_ok && handle_ != INVALID_HANDLE_VALUE; }
    // Fetches the next entry into data_; false at the end (last error set).
    virtual bool find_next() = 0;
    // True when the entry in data_ is one to show.
    virtual bool usable() const;
    // Ends construction: skip "." and ".." (and what usable() rejects).
    void settle();
    int64_t time_of(const FILETIME& t);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data_{};
    int64_t local_epoch_ = 0;  // file time of 1970-01-01 00:00 local; 0 until needed
  };

  // The drive letters present: all of them, or one.
  class letter_iterator : public i_dir::iterator {
   public:
    letter_iterator();                      // every present drive
    explicit letter_iterator(char16_t letter);  // that drive only (status 2 if absent)
    void next() override;
    i_dir::identifier* identifier() override;
    const char16_t* name() override;
    uint64_t size() override { return 0; }
    uint64_t packed_size() override { return 0; }
    uint8_t kind() override;

   private:
    uint32_t mask_;
    char16_t letter_;
    char16_t text_[3] = {0, u':', 0};
    uint8_t kind_ = 0;
  };

  ~win32_dir() override = default;

  ri_file* open_read(const char16_t* name) override;
  ri_file* open_read_id(i_dir::iterator* entry) override;
  rio_dir* open_dir(const char16_t* path) override;
  rio_dir* open_dir_id(i_dir::iterator* entry) override;
  rio_dir* open_path(const char16_t** path) override;
  i_dir::iterator* begin() override;
  i_dir::iterator* find(const char16_t* name) override;
  i_dir::iterator* self_entry() override;
  const char16_t* path() override { return path_.c_str(); }
  int relation(i_dir* other) override;
  uint8_t volume_kind() override = 0;
  void free_space(uint64_t* total, uint64_t* free, uint64_t* available) override = 0;

  ro_file* open_write(const char16_t* name) override;
  ro_file* open_write_id(i_dir::iterator* entry) override;
  rio_file* open_read_write(const char16_t* name) override;
  rio_file* open_read_write_id(i_dir::iterator* entry) override;
  o_file* create_write(const char16_t* name) override;
  o_file* create_new(const char16_t* name) override;
  void delete_file(const char16_t* name) override;
  void rename_file(const char16_t* old_name, const char16_t* new_name) override;
  void reserved_operation() override {}
  void flush() override;

  o_file* create_nocache(const char16_t* name) override;
  uint32_t sector_size() override = 0;

  // The program's full module path, terminated; empty on failure.
  virtual void module_file_name(char16_t* buffer, uint32_t capacity) = 0;
  // Opens `name` resolved against this directory; INVALID_HANDLE_VALUE with
  // last error 161 when it does not resolve.
  virtual HANDLE create_file(const char16_t* name, uint32_t access, uint32_t share,
                             uint32_t disposition, uint32_t flags) = 0;

 protected:
  explicit win32_dir(std::u16string path) : path_(std::move(path)) {}
  // A new directory of the same family.
  virtual win32_dir* make(const std::u16string& path) = 0;
  // A listing of a resolved pattern (plain or long form as the family wants).
  virtual i_dir::iterator* search(const std::u16string& resolved_pattern, bool long_form) = 0;
  virtual void uppercase(std::u16string* text) = 0;
  virtual bool delete_resolved(const std::u16string& resolved) = 0;
  virtual bool move_resolved(const std::u16string& from, const std::u16string& to) = 0;

  // Takes a handed-out iterator: keeps it when its status is 0 (or 2 when
  // `empty_ok`), else moves its status here and deletes it.
  i_dir::iterator* settle_iterator(i_dir::iterator* it, bool empty_ok);
  win32_file* wrap(HANDLE h, uint8_t failure);

  uint32_t sector_size_ = 0;
  std::u16string path_;
};

class winnt_dir : public win32_dir {
 public:
  explicit winnt_dir(std::u16string path) : win32_dir(std::move(path)) {}
  class iterator;
  uint8_t volume_kind() override;
  void free_space(uint64_t* total, uint64_t* free, uint64_t* available) override;
  uint32_t sector_size() override;
  void module_file_name(char16_t* buffer, uint32_t capacity) override;
  HANDLE create_file(const char16_t* name, uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flags) override;

 protected:
  win32_dir* make(const std::u16string& path) override;
  i_dir::iterator* search(const std::u16string& resolved_pattern, bool long_form) override;
  void uppercase(std::u16string* text) override;
  bool delete_resolved(const std::u16string& resolved) override;
  bool move_resolved(const std::u16string& from, const std::u16string& to) override;

 private:
  // The volume root of this directory (GetVolumePathNameW when the system has it).
  std::u16string mount_point();
};

class win9x_dir : public win32_dir {
 public:
  explicit win9x_dir(std::u16string path) : win32_dir(std::move(path)) {}
  class iterator;
  uint8_t volume_kind() override;
  void free_space(uint64_t* total, uint64_t* free, uint64_t* available) override;
  uint32_t sector_size() override;
  void module_file_name(char16_t* buffer, uint32_t capacity) override;
  HANDLE create_file(const char16_t* name, uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flags) override;

 protected:
  win32_dir* make(const std::u16string& path) override;
  i_dir::iterator* search(const std::u16string& resolved_pattern, bool long_form) override;
  void uppercase(std::u16string* text) override;
  bool delete_resolved(const std::u16string& resolved) override;
  bool move_resolved(const std::u16string& from, const std::u16string& to) override;

 private:
  std::string drive_root();  // ANSI root of this directory's drive ("C:\")
};

// The process-wide directory of the start-up current directory (made once,
// for the system family; never deleted).
rio_dir* get_current_dir();

// The program's full module path (261 characters, filled on first use).
const char16_t* program_path();

// Entry kind of a Win32 drive type.
uint8_t drive_kind(uint32_t drive_type);
