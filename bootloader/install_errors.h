// install_errors.h --- the failures of the rescue start installation
//
// Every failure is thrown by value as one of these and caught only by the two
// installation variants, which print it to the standard error stream and
// return its code (a Win32 error code, 0 turned into 13).
#pragma once

#include <cstdint>
#include <string>

class common_exception {
 public:
  virtual ~common_exception() = default;
  // Writes the class's fixed English lines to the standard error stream.
  virtual void print() const = 0;
  // The Win32 error code the installation returns.
  virtual uint32_t code() const = 0;
};

// A failure on a named file: its message, then (for most classes) the file
// name and the system's text for the error code.
class file_exception : public common_exception {
 public:
  file_exception(uint32_t error, std::u16string file_name)
      : error_(error), file_name_(std::move(file_name)) {}
  void print() const override;
  uint32_t code() const override { return error_; }
  virtual void details() const;
  virtual void message() const = 0;
  const std::u16string& file_name() const { return file_name_; }

 protected:
  // Writes `format` with the file name for its "%s".
  void print_line(const char* format) const;

 private:
  uint32_t error_;
  std::u16string file_name_;
};

#define STV_FILE_EXCEPTION(name, line, with_details)                  \
  class name : public file_exception {                                 \
   public:                                                             \
    using file_exception::file_exception;                              \
    void message() const override { print_line(line); }                \
    void details() const override {                                    \
      if (with_details) file_exception::details();                     \
    }                                                                  \
  }

STV_FILE_EXCEPTION(read_less_exception, "Read device %s error!\n", false);
STV_FILE_EXCEPTION(read_file_exception, "Read file error!\n", true);
STV_FILE_EXCEPTION(write_less_exception, "Write device %s error!\n", false);
STV_FILE_EXCEPTION(write_file_exception, "Write file error!\n", true);
STV_FILE_EXCEPTION(seek_file_exception, "Error in seek function!\n", true);
STV_FILE_EXCEPTION(open_file_exception, "Open file error!\n", true);
STV_FILE_EXCEPTION(getgeo_file_exception, "Error: unable to get geometry!\n", true);
STV_FILE_EXCEPTION(getblock_file_exception, "Error: unable to get block!\n", true);
STV_FILE_EXCEPTION(getblocksize_file_exception, "Error: unable to get block size!\n", true);
STV_FILE_EXCEPTION(disk_extents_exception, "Error: unable to get volume disk extents!\n", true);
STV_FILE_EXCEPTION(extents_more_data_exception,
                   "Error: spanned, striped and mirrored volumes are not supported!\n", false);
STV_FILE_EXCEPTION(get_attr_exception, "Error: unable to get attributes!\n", true);
STV_FILE_EXCEPTION(set_compress_exception, "Error: unable to decompress file!\n", true);
STV_FILE_EXCEPTION(set_encrypt_exception, "Error: unable to decrypt file!\n", true);
STV_FILE_EXCEPTION(bs_not_contain_sign_exception, "Error: boot sector %s not contain signature 0xAA55!\n", false);
STV_FILE_EXCEPTION(file_not_bootsector_exception, "Error: file %s not contain boot sector!\n", false);
STV_FILE_EXCEPTION(file_not_mbr_exception, "Error: file %s not contain MBR!\n", false);
#undef STV_FILE_EXCEPTION

// Whatever GetCurrentDirectoryW said, the installation answers "path not found".
class get_cur_dir_exception : public file_exception {
 public:
  using file_exception::file_exception;
  void message() const override { print_line("Error: unable to get current directory!\n"); }
  uint32_t code() const override { return 3; }
};

// Failures with one fixed line and a fixed code.
class fixed_exception : public common_exception {
 public:
  fixed_exception(const char* line, uint32_t code) : line_(line), code_(code) {}
  void print() const override;
  uint32_t code() const override { return code_; }

 private:
  const char* line_;
  uint32_t code_;
};

#define STV_FIXED_EXCEPTION(name, line, code)                 \
  class name : public fixed_exception {                       \
   public:                                                    \
    name() : fixed_exception(line, code) {}                   \
  }
STV_FIXED_EXCEPTION(determine_mbr_exception, "Warning: unable to get MBR device name!\n", 13);
STV_FIXED_EXCEPTION(get_boot_dir_exception, "Error: unable to get boot dir!\n", 3);
STV_FIXED_EXCEPTION(get_bios_number_exception, "Error: unable to get BIOS number of hard disk!\n", 15);
STV_FIXED_EXCEPTION(loader_too_large_exception, "Error: loader too large!\n", 13);
STV_FIXED_EXCEPTION(overflow_FS_map_exception, "Error: overflow file system map!\n", 13);
STV_FIXED_EXCEPTION(loader_damaged_exception, "Error: loader damaged!\n", 13);
#undef STV_FIXED_EXCEPTION

class func_exception : public common_exception {
 public:
  explicit func_exception(std::string function) : function_(std::move(function)) {}
  void print() const override;
  uint32_t code() const override { return 1; }
  const std::string& function() const { return function_; }

 private:
  std::string function_;
};

class rename_exception : public common_exception {
 public:
  rename_exception(std::u16string source, std::u16string target)
      : source_(std::move(source)), target_(std::move(target)) {}
  void print() const override;
  uint32_t code() const override { return 82; }

 private:
  std::u16string source_, target_;
};

// Symbolic-link failures of a device name (none is raised by the installer).
class resolve_symlink_exception : public common_exception {
 public:
  resolve_symlink_exception(std::u16string device, uint32_t status)
      : device_(std::move(device)), status_(status) {}
  uint32_t code() const override { return 13; }

 protected:
  void print_lines(const char* format) const;

 private:
  std::u16string device_;
  uint32_t status_;
};

class open_symlink_exception : public resolve_symlink_exception {
 public:
  using resolve_symlink_exception::resolve_symlink_exception;
  void print() const override {
    print_lines("Error: unable to open symlink!\nDevice name: %s\nError code: %lx.\n");
  }
};
class query_symlink_exception : public resolve_symlink_exception {
 public:
  using resolve_symlink_exception::resolve_symlink_exception;
  void print() const override {
    print_lines("Error: unable to query symlink!\nDevice name: %s\nError code: %lx.\n");
  }
};
class param_symlink_exception : public resolve_symlink_exception {
 public:
  using resolve_symlink_exception::resolve_symlink_exception;
  void print() const override {
    print_lines("Error: unable to open symlink!\nDevice name: %s\nError message: parameter too long.\n");
  }
};

// The Win32 code for a host file layer status byte (1 read fault, 3 write
// fault, 4 disk full, 7 not found, 12 write protected, else 0); clears it.
uint32_t win32_error_from_file_error(uint8_t& status);

// The code, or 13 (invalid data) when it is 0.
inline uint32_t error_or_invalid_data(uint32_t code) { return code == 0 ? 13 : code; }
