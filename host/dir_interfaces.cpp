// dir_interfaces.cpp --- directory defaults and the shared-block identifier
#include "host/dir_interfaces.h"

#include <cstdlib>
#include <cstring>
#include <new>

void i_dir::free_space(uint64_t* total, uint64_t* free, uint64_t* available) {
  *total = *free = *available = 0;
  status = status_not_supported;
}

// The block holds the count in its first four bytes, then the data, so 8 bytes of data take 12.
// The count starts at 1 for the identifier returned; if that object cannot be made, the block is
// freed here.
binary_identifier* binary_identifier::make(const void* bytes, uint32_t length) {
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint32_t) + length));
  if (block == nullptr) return nullptr;
  uint32_t count = 1;
  std::memcpy(block, &count, sizeof count);
  std::memcpy(block + sizeof count, bytes, length);
  auto* id = new (std::nothrow) binary_identifier(block, length);
  if (id == nullptr) std::free(block);
  return id;
}

binary_identifier::~binary_identifier() {
  uint32_t count;
  std::memcpy(&count, block_, sizeof count);
  // With two identifiers sharing the block, the first deletion stores 1 and the second reaches 0
  // and frees it.
  if (--count == 0) {
    std::free(block_);
    return;
  }
  std::memcpy(block_, &count, sizeof count);
}

i_dir::identifier* binary_identifier::clone() {
  auto* copy = new (std::nothrow) binary_identifier(block_, length_);
  // Leaving before the count is raised keeps it equal to the number of live identifiers.
  if (copy == nullptr) return nullptr;
  uint32_t count;
  std::memcpy(&count, block_, sizeof count);
  ++count;
  std::memcpy(block_, &count, sizeof count);
  return copy;
}

o_file* o_dir::create_new(const char16_t*) {
  status = status_not_supported;
  return nullptr;
}

void o_dir::flush() { status = status_not_supported; }
