// file_interfaces.h --- what a caller may do with a host file: read, write, position, size
//
// Files keep their first failure: read, write, flush and set_size do nothing
// (and report 0 bytes) while `status` is not 0. Positioning does not look at
// it. Callers clear a failure by writing 0 to `status`.
#pragma once

#include <cstdint>

#include "host/file_object.h"

// Sequential input.
class i_file : public virtual file_object {
 public:
  // Reads up to `count` bytes; `*done` is less than count only at the end of
  // the data (not a failure) or on a failure (status set).
  virtual void read(void* buffer, uint32_t count, uint32_t* done) = 0;
  ~i_file() override = default;
};

// A file whose length is known.
class sized_file {
 public:
  virtual void rewind() = 0;
  virtual uint64_t size() = 0;
  virtual ~sized_file() = default;
};

class si_file : public i_file, public virtual sized_file {};

// Positioning; each answers the new position (0 with status 5 on failure).
class raccess_file : public virtual sized_file {
 public:
  virtual uint64_t seek_set(uint64_t position) = 0;
  virtual uint64_t seek_cur(int64_t distance) = 0;
  virtual uint64_t seek_end(int64_t distance) = 0;
  // Default: seek_set(0).
  void rewind() override;
  // Default: the end position, found by seeking there and back.
  uint64_t size() override;
};

class ri_file : public si_file, public virtual raccess_file {};

// Sequential output.
class o_file : public virtual file_object {
 public:
  // Writes up to `count` bytes; `*done` tells how many went out.
  virtual void write(const void* buffer, uint32_t count, uint32_t* done) = 0;
  virtual void flush() = 0;
  ~o_file() override = default;
};

class ro_file : public o_file, public virtual raccess_file {
 public:
  // The file ends at `position`.
  virtual void set_size(uint64_t position) = 0;
};

class rio_file : public ro_file, public ri_file {};
