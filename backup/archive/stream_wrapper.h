// stream_wrapper.h --- the builder's o_file in front of the archive writer: counts
// bytes and turns the volume layer's status into thrown engine errors
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/file_interfaces.h"

namespace volcore {

class StreamWrapper : public o_file {
 public:
  // Owns the archive writer (an o_file with the "WPAD" request).
  explicit StreamWrapper(o_file* writer);
  ~StreamWrapper() override;

  // Appends all bytes or throws: status 6 "Not enough memory", anything else
  // (also a short write) "Write error".
  void write(const void* buffer, uint32_t count, uint32_t* done) override;
  void Write(const void* buffer, size_t length);
  // Closes the archive writer; throws on its status.
  void flush() override;
  // Sends "WPAD"; the padding answered joins the byte count. Throws on a status
  // other than 14 (not supported).
  void Pad();

  // Bytes written so far: the current position in the logical stream.
  uint64_t Count() const { return count_; }
  o_file* writer() { return writer_.get(); }

 private:
  [[noreturn]] void Throw();
  void TakeWriterStatus();

  std::unique_ptr<o_file> writer_;
  uint64_t count_ = 0;
};

}  // namespace volcore
