// stream_wrapper.cpp --- byte counting and error translation for the archive writer
#include "backup/archive/stream_wrapper.h"

#include <algorithm>

#include "backup/archive/volume_format.h"
#include "engine/base/error.h"

namespace volcore {

// Passes writes, flushes and padding requests to an owned writer and throws when one fails. The
// writer's status is moved into the wrapper's own, which stays set, so each later call throws
// before it reaches the writer.
StreamWrapper::StreamWrapper(o_file* writer) : writer_(writer) {}
StreamWrapper::~StreamWrapper() = default;

void StreamWrapper::Throw() {
  throw Error(status == backupmedia::kStatusNoMemory ? ErrNotEnoughMemory : ErrWrite);
}

// Keeps the first failure and clears the writer's copy in any case.
void StreamWrapper::TakeWriterStatus() {
  if (writer_->status && !status) status = writer_->status;
  writer_->status = 0;
}

void StreamWrapper::write(const void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  if (status) Throw();
  writer_->write(buffer, count, done);
  // Counted before the status is examined, so the bytes of a partial write are included.
  count_ += *done;
  TakeWriterStatus();
  if (status || *done < count) Throw();
}

void StreamWrapper::Write(const void* buffer, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (length > 0) {
    // The writer takes 32-bit counts; a 3 GiB buffer goes out as three writes of 1 GiB.
    uint32_t piece = static_cast<uint32_t>(std::min<size_t>(length, 1u << 30));
    uint32_t done;
    write(p, piece, &done);
    p += piece;
    length -= piece;
  }
}

void StreamWrapper::flush() {
  if (status) Throw();
  writer_->flush();
  TakeWriterStatus();
  if (status) Throw();
}

void StreamWrapper::Pad() {
  if (status) Throw();
  backupmedia::PadRequest request;
  writer_->set_unsupported(&request);
  if (writer_->status == backupmedia::kStatusUnsupported) writer_->status = 0;
  TakeWriterStatus();
  if (status) Throw();
  count_ += request.result;
}

}  // namespace volcore
