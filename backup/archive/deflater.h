// deflater.h --- zlib deflate and inflate states that report failures as engine errors
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "engine/base/error.h"

namespace volcore {

// One deflate stream in zlib format. Z_MEM_ERROR anywhere throws "Not enough memory".
class Deflater {
 public:
  // Throws initError for any other initialisation failure.
  Deflater(int level, const ErrorEntry& initError);
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Directs the output into [out, out + size).
  void SetOutput(uint8_t* out, size_t size);
  // Bytes of output space not yet used.
  size_t OutputLeft() const { return z_.avail_out; }

  // Deflates all of the input without flushing; throws `overflow` when zlib
  // fails or cannot take all input into the output space.
  void Feed(const void* data, size_t length, const ErrorEntry& overflow);
  // Feeds `length` zero bytes.
  void FeedZeros(uint64_t length, const ErrorEntry& overflow);
  // Input for Finish (Feed leaves none behind).
  void SetInput(const void* data, size_t length);
  // Runs Z_FINISH once over the input set; answers zlib's result (Z_STREAM_END when done), throws
  // "Not enough memory" on Z_MEM_ERROR.
  int Finish();
  // Starts a new stream with the same settings.
  void Reset(const ErrorEntry& resetError);

 private:
  z_stream z_{};
};

// One inflate stream in zlib format.
class Inflater {
 public:
  explicit Inflater(const ErrorEntry& initError);
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  void Reset(const ErrorEntry& resetError);
  // One inflate call over the input into the output; answers zlib's result.
  // Throws "Not enough memory" on Z_MEM_ERROR. `consumed` and `produced` are
  // the bytes taken and given by this call.
  int Run(const uint8_t* in, size_t inLength, uint8_t* out, size_t outLength, int flush,
          size_t& consumed, size_t& produced);

 private:
  z_stream z_{};
};

}  // namespace volcore
