// resource_archive.h --- read-only ZIP archive presented as a host directory
//
// The archive is read through an input file of the host file layer that the
// caller owns and that must outlive the archive and every member stream.
// Nothing throws: the archive, its iterators and its member streams keep a
// status byte (1 read failure, 2 no such entry or end of entries, 6 out of
// memory, 7 failed iterator, 13 no valid archive, bad local header, CRC
// mismatch or a member that delivers nothing, 14 not supported).
#pragma once

#include <cstdint>
#include <memory>

#include <zlib.h>

#include "host/dir_interfaces.h"

// ZIP records as stored (little-endian); fields are read through le::get*.
namespace zip_layout {
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEndSize = 22;
constexpr uint32_t kEndThisDisk = 4;         // u16
constexpr uint32_t kEndDirectoryDisk = 6;    // u16
constexpr uint32_t kEndEntriesHere = 8;      // u16
constexpr uint32_t kEndEntriesTotal = 10;    // u16
constexpr uint32_t kEndDirectorySize = 12;   // u32
constexpr uint32_t kEndDirectoryOffset = 16; // u32, from the archive's base
constexpr uint32_t kEndCommentLength = 20;   // u16

constexpr uint32_t kEntrySize = 46;          // fixed part of a central-directory entry
constexpr uint32_t kEntryMethod = 10;        // u16
constexpr uint32_t kEntryCrc = 16;           // u32
constexpr uint32_t kEntryPackedSize = 20;    // u32
constexpr uint32_t kEntrySize32 = 24;        // u32 uncompressed size
constexpr uint32_t kEntryNameLength = 28;    // u16
constexpr uint32_t kEntryExtraLength = 30;   // u16
constexpr uint32_t kEntryCommentLength = 32; // u16
constexpr uint32_t kEntryLocalOffset = 42;   // u32, from the archive's base

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kLocalSize = 30;
constexpr uint32_t kLocalFlags = 6;          // u16; bit 3: sizes in a trailing descriptor
constexpr uint32_t kLocalMethod = 8;         // u16
constexpr uint32_t kLocalCrc = 14;           // u32
constexpr uint32_t kLocalPackedSize = 18;    // u32
constexpr uint32_t kLocalSize32 = 22;        // u32
constexpr uint32_t kLocalNameLength = 26;    // u16
constexpr uint32_t kLocalExtraLength = 28;   // u16

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
}  // namespace zip_layout

class zip_file;

// A cursor over the archive's central directory.
class zip_iterator : public i_dir::iterator {
 public:
  explicit zip_iterator(zip_file* archive);
  void next() override;
  i_dir::identifier* identifier() override { return nullptr; }
  const char16_t* name() override;
  uint64_t size() override;
  uint64_t packed_size() override;
  uint8_t kind() override { return status == status_ok ? kind_file : kind_unknown; }
  bool hidden() override { return status != status_ok; }

  zip_file* archive() const { return archive_; }
  const uint8_t* entry() const { return status == status_ok ? entry_ : nullptr; }

 private:
  void load_name();
  zip_file* archive_;
  const uint8_t* entry_ = nullptr;
  uint32_t remaining_ = 0;
  std::unique_ptr<char16_t[]> name_;
};

// A forward-only stream over one member (stored or deflated). The member's
// CRC-32 is checked as soon as its last byte has been delivered.
class file_in_zip : public si_file {
 public:
  file_in_zip(zip_file* archive, const uint8_t* entry);
  ~file_in_zip() override;
  void read(void* buffer, uint32_t count, uint32_t* done) override;
  void rewind() override { status = status_not_supported; }
  uint64_t size() override { return size_; }

 private:
  void check_crc();
  zip_file* archive_;
  const uint8_t* entry_;
  uint64_t local_header_ = 0;
  uint64_t data_position_ = 0;
  uint64_t size_ = 0;
  uint32_t crc_ = 0;
  uint32_t packed_left_ = 0;
  uint32_t left_ = 0;
  bool deflated_ = false;
  bool inflater_ready_ = false;
  z_stream inflater_{};
  std::unique_ptr<uint8_t[]> input_;
};

class zip_file : public si_dir {
 public:
  // Opens the archive that ends `file` (a plain ZIP or one appended to a
  // program). A file without a valid archive gives a failed status; such an
  // archive finds nothing.
  explicit zip_file(ri_file* file);
  ~zip_file() override = default;

  si_file* open_read(const char16_t* name) override;
  si_file* open_read_id(i_dir::iterator* entry) override;
  si_dir* open_dir(const char16_t*) override { return unsupported(); }
  si_dir* open_dir_id(i_dir::iterator*) override { return unsupported(); }
  si_dir* open_path(const char16_t**) override { return unsupported(); }
  i_dir::iterator* begin() override;
  i_dir::iterator* find(const char16_t* name) override;
  i_dir::iterator* self_entry() override {
    status = status_not_supported;
    return nullptr;
  }
  const char16_t* path() override { return nullptr; }
  int relation(i_dir* other) override { return other == static_cast<i_dir*>(this) ? 0 : 2; }

  ri_file* file() const { return file_; }
  uint64_t file_size() const { return file_size_; }
  uint64_t base() const { return base_; }
  // The central directory: `entry_count()` entries, each checked to lie
  // inside it. Null when the archive failed to open.
  const uint8_t* directory() const { return directory_.get(); }
  uint16_t entry_count() const { return entry_count_; }

 private:
  si_dir* unsupported() {
    status = status_not_supported;
    return nullptr;
  }
  bool find_end_record(uint64_t* position);
  bool check_directory(uint64_t length);

  ri_file* file_;
  uint64_t file_size_ = 0;
  uint64_t directory_start_ = 0;
  uint64_t base_ = 0;
  uint16_t entry_count_ = 0;
  std::unique_ptr<uint8_t[]> directory_;
};

// Names compare code unit by code unit up to the terminator; a-z count as
// A-Z and "\" as "/" on both sides.
bool zip_name_equal(const char16_t* wanted, const char16_t* entry);
