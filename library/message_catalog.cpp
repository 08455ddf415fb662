// message_catalog.cpp --- reading and checking the message catalogue
//
// Notes: the pool is read in pieces into a growing buffer, so a header that
// claims a huge pool cannot make us allocate more than the file holds.
#include "library/message_catalog.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "library/endian.h"
#include "library/resource_lookup.h"

MessageCatalog* programCatalog = nullptr;

namespace {

constexpr uint32_t kPiece = 65536;

// Reads `count` bytes; a short read sets status 2 on the stream.
bool read_all(i_file* in, void* buffer, uint32_t count) {
  uint32_t done = 0;
  in->read(buffer, count, &done);
  if (done < count && in->status == status_ok) in->status = status_end;
  return in->status == status_ok;
}

[[noreturn]] void abnormal_termination() {
  std::fputs("ABNORMAL TERMINATION\n", stderr);
  std::fflush(stderr);
  std::_Exit(255);
}

}  // namespace

MessageCatalog::MessageCatalog(const char* fileName, uint32_t count) : fileName_(fileName), count_(count) {}

MessageCatalog::~MessageCatalog() = default;

void MessageCatalog::load() {
  pool_.reset();
  std::unique_ptr<i_file> in(resourceOpener(fileName_));
  if (!in || !read(*this, in.get())) abnormal_termination();
}

bool MessageCatalog::read(MessageCatalog& catalogue, i_file* in) {
  uint8_t header[8];
  if (!read_all(in, header, sizeof header)) return false;
  uint32_t count = le::get32(header);
  uint32_t poolSize = le::get32(header + 4);
  if (count != catalogue.count_) return false;
  std::vector<uint8_t> offsets;
  std::vector<uint8_t> pool;
  try {
    offsets.resize(static_cast<size_t>(count) * 4);
    if (!offsets.empty() && !read_all(in, offsets.data(), static_cast<uint32_t>(offsets.size()))) return false;
    while (pool.size() < poolSize) {
      size_t piece = std::min<size_t>(kPiece, poolSize - pool.size());
      size_t at = pool.size();
      pool.resize(at + piece);
      if (!read_all(in, pool.data() + at, static_cast<uint32_t>(piece))) return false;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Every text must start on a code unit inside the pool, and the pool must
  // end with a terminator so that no text runs past it.
  if (poolSize < 2 || poolSize % 2 != 0 || le::get16(pool.data() + poolSize - 2) != 0) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t off = le::get32(offsets.data() + 4 * i);
    if (off % 2 != 0 || off >= poolSize) return false;
  }
  std::unique_ptr<char16_t[]> units(new (std::nothrow) char16_t[poolSize / 2]);
  std::unique_ptr<const char16_t*[]> texts(new (std::nothrow) const char16_t*[count ? count : 1]);
  if (!units || !texts) return false;
  // The pool is copied as it lies: on this little-endian host the UTF-16LE
  // texts are ready to use, and the byte texts keep their bytes.
  static_assert(std::endian::native == std::endian::little);
  std::memcpy(units.get(), pool.data(), poolSize);
  for (uint32_t i = 0; i < count; ++i) texts[i] = units.get() + le::get32(offsets.data() + 4 * i) / 2;
  catalogue.pool_ = std::move(units);
  catalogue.texts_ = std::move(texts);
  return true;
}

const char16_t* messageText(uint32_t id) {
  const char16_t* t = programCatalog != nullptr ? programCatalog->text(id) : nullptr;
  return t != nullptr ? t : u"";
}

FXWString messageString(uint32_t id) { return FXWString(messageText(id)); }
