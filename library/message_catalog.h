// message_catalog.h --- the program's numbered message texts, loaded before anything else
//
// File format (u32 little-endian): message count, pool size, one pool offset
// per message, then the pool of zero-terminated UTF-16LE texts. A few entries
// hold zero-terminated byte texts instead (276: OEM converter name, 280: ANSI
// converter name).
#pragma once

#include <cstdint>
#include <memory>

#include "host/file_interfaces.h"
#include "library/fxwstring.h"

class MessageCatalog {
 public:
  // A catalogue of `count` messages read from the resource `fileName`.
  MessageCatalog(const char* fileName, uint32_t count);
  ~MessageCatalog();
  MessageCatalog(const MessageCatalog&) = delete;
  MessageCatalog& operator=(const MessageCatalog&) = delete;

  // Fills the catalogue from its resource, or ends the program: a program
  // cannot run without its texts ("ABNORMAL TERMINATION", exit code 255).
  void load();

  // Reads and checks a catalogue file from `in`. The count must equal the
  // built-in one, every offset must be even and inside the pool, and the pool
  // must end with a terminator; a short read sets the stream's status to 2.
  // False (catalogue unchanged) on any failure.
  static bool read(MessageCatalog& catalogue, i_file* in);

  // The text of message `id`; null for an id that is not loaded.
  const char16_t* text(uint32_t id) const { return id < count_ && texts_ ? texts_[id] : nullptr; }
  // The same entry as a byte text (messages 276 and 280).
  const char* bytes(uint32_t id) const { return reinterpret_cast<const char*>(text(id)); }
  uint32_t count() const { return count_; }

 private:
  const char* fileName_;
  uint32_t count_;
  std::unique_ptr<const char16_t*[]> texts_;
  std::unique_ptr<char16_t[]> pool_;
};

// The program's catalogue (set by STV_MESSAGE_CATALOGUE); null until then.
extern MessageCatalog* programCatalog;

// Message `id` of the program's catalogue; the empty text when it has none.
const char16_t* messageText(uint32_t id);
// The same as a string.
FXWString messageString(uint32_t id);

// Defines the program's catalogue and loads it ahead of every other static
// object of the program. Use once, in the program's own sources.
#define STV_MESSAGE_CATALOGUE(fileName, count)                                       \
  namespace {                                                                        \
  struct ProgramCatalogueLoader {                                                    \
    MessageCatalog catalogue{fileName, count};                                       \
    ProgramCatalogueLoader() {                                                       \
      programCatalog = &catalogue;                                                   \
      catalogue.load();                                                              \
    }                                                                                \
  };                                                                                 \
  __attribute__((init_priority(101))) ProgramCatalogueLoader programCatalogueLoader; \
  }
