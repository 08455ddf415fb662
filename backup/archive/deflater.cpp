// deflater.cpp --- zlib states with engine errors
#include "backup/archive/deflater.h"

#include <algorithm>

namespace volcore {

namespace {

// zlib counts in 32-bit units; larger transfers go in pieces.
constexpr size_t kMaxPiece = 1u << 30;

}  // namespace

// 15 window bits give a 32 KB window with zlib header and checksum, and 8 is zlib's default memory
// level. A throw from here skips the destructor, so deflateEnd is not run on a state that failed
// to initialise.
Deflater::Deflater(int level, const ErrorEntry& initError) {
  int rc = deflateInit2(&z_, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  if (rc == Z_MEM_ERROR) throw Error(ErrNotEnoughMemory);
  if (rc != Z_OK) throw Error(initError);
}

Deflater::~Deflater() { deflateEnd(&z_); }

void Deflater::SetOutput(uint8_t* out, size_t size) {
  z_.next_out = out;
  z_.avail_out = static_cast<uInt>(std::min(size, kMaxPiece));
}

void Deflater::Feed(const void* data, size_t length, const ErrorEntry& overflow) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (length > 0) {
    size_t piece = std::min(length, kMaxPiece);
    z_.next_in = const_cast<Bytef*>(in);
    z_.avail_in = static_cast<uInt>(piece);
    int rc = deflate(&z_, Z_NO_FLUSH);
    if (rc == Z_MEM_ERROR) throw Error(ErrNotEnoughMemory);
    // Without a flush, zlib leaves input behind only when the output space has run out, so
    // leftover input counts as overflow.
    if (rc != Z_OK || z_.avail_in != 0) throw Error(overflow);
    in += piece;
    length -= piece;
  }
}

void Deflater::FeedZeros(uint64_t length, const ErrorEntry& overflow) {
  // The 512-byte pieces match those ChunkWriter::Appended notes for zeros, which matters at level
  // 0: 1300 zeros go in as 512, 512 and 276.
  static const uint8_t kZeros[512] = {};
  while (length > 0) {
    size_t piece = static_cast<size_t>(std::min<uint64_t>(length, sizeof kZeros));
    Feed(kZeros, piece, overflow);
    length -= piece;
  }
}

void Deflater::SetInput(const void* data, size_t length) {
  z_.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  z_.avail_in = static_cast<uInt>(std::min(length, kMaxPiece));
}

int Deflater::Finish() {
  // Z_OK here means the output filled up before the stream ended, so callers must compare the
  // result with Z_STREAM_END.
  int rc = deflate(&z_, Z_FINISH);
  if (rc == Z_MEM_ERROR) throw Error(ErrNotEnoughMemory);
  return rc;
}

void Deflater::Reset(const ErrorEntry& resetError) {
  // Keeps the level and the allocated memory but does not rewind the output pointer, so SetOutput
  // is due before the next stream.
  int rc = deflateReset(&z_);
  if (rc == Z_MEM_ERROR) throw Error(ErrNotEnoughMemory);
  if (rc != Z_OK) throw Error(resetError);
}

Inflater::Inflater(const ErrorEntry& initError) {
  int rc = inflateInit(&z_);
  if (rc == Z_MEM_ERROR) throw Error(ErrNotEnoughMemory);
  if (rc != Z_OK) throw Error(initError);
}

Inflater::~Inflater() { inflateEnd(&z_); }

void Inflater::Reset(const ErrorEntry& resetError) {
  if (inflateReset(&z_) != Z_OK) throw Error(resetError);
}

int Inflater::Run(const uint8_t* in, size_t inLength, uint8_t* out, size_t outLength, int flush,
                  size_t& consumed, size_t& produced) {
  z_.next_in = const_cast<Bytef*>(in);
  z_.avail_in = static_cast<uInt>(std::min(inLength, kMaxPiece));
  z_.next_out = out;
  z_.avail_out = static_cast<uInt>(std::min(outLength, kMaxPiece));
  // inflate counts both fields down in place, so the starting values are kept: 100 bytes offered
  // and 30 left means 70 consumed. Errors other than lack of memory go back to the caller as
  // zlib's code.
  uInt inBefore = z_.avail_in, outBefore = z_.avail_out;
  int rc = inflate(&z_, flush);
  if (rc == Z_MEM_ERROR) throw Error(ErrNotEnoughMemory);
  consumed = inBefore - z_.avail_in;
  produced = outBefore - z_.avail_out;
  return rc;
}

}  // namespace volcore
