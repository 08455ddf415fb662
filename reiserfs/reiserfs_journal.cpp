// reiserfs_journal.cpp --- the journal test: would a mount still replay a transaction?
//
// Decided as the driver decides at mount time. A header that has flushed a
// transaction names where replay would start; a header that never flushed one
// (a first mount that crashed) or that points outside the journal makes the
// driver search the whole journal for committed transactions.
#include <algorithm>
#include <cstring>
#include <vector>

#include "library/endian.h"
#include "reiserfs/reiserfs_ondisk.h"
#include "reiserfs/reiserfs_processor.h"

namespace volcore {

using namespace reiser;

namespace {

struct Transaction {
  uint32_t id = 0;
  uint32_t length = 0;
  uint32_t mountId = 0;
};

bool IsDescriptor(const uint8_t* block, uint32_t bs) {
  return std::memcmp(block + bs - journal::kDescMagicFromEnd, journal::kDescMagic, 8) == 0;
}

// A descriptor at journal offset `offset` whose commit block agrees with it:
// a transaction that reached the journal whole. Fills `t` when it is one.
bool CommittedTransactionAt(ReiserFSProcessor& p, uint32_t offset, const uint8_t* desc, Transaction& t) {
  const uint32_t bs = p.BlockSize();
  const uint32_t journalSize = p.journalSize;
  if (!IsDescriptor(desc, bs)) return false;
  t.id = le::get32(desc + journal::kDescId);
  t.length = le::get32(desc + journal::kDescLength);
  t.mountId = le::get32(desc + journal::kDescMountId);
  // A transaction and its two framing blocks fit in the journal.
  if (t.length == 0 || t.length > journalSize - 2) return false;
  std::vector<uint8_t> commit(bs);
  const uint32_t commitBlock = p.sbBlock + 2 + static_cast<uint32_t>((uint64_t{offset} + t.length + 1) % journalSize);
  p.ReadBlocks(&commitBlock, 1, commit.data());
  return le::get32(commit.data() + journal::kCommitId) == t.id &&
         le::get32(commit.data() + journal::kCommitLength) == t.length;
}

}  // namespace

void ReiserFSProcessor::CheckReiserJournal() {
  const uint32_t bs = BlockSize();
  const uint32_t first = sbBlock + 2;
  if (journalSize < 3) return;  // no room for a transaction
  std::vector<uint8_t> header(bs);
  const uint32_t headerBlock = first + journalSize;
  ReadBlocks(&headerBlock, 1, header.data());
  const uint32_t lastFlushed = le::get32(header.data() + journal::kLastFlushedId);
  const uint32_t offset = le::get32(header.data() + journal::kFirstUnflushedOffset);
  const uint32_t mountId = le::get32(header.data() + journal::kMountId);
  Transaction t;

  if (offset < journalSize && lastFlushed != 0) {
    // Replay starts at the first unflushed transaction, if it is a newer one
    // of the mount the header names.
    std::vector<uint8_t> desc(bs);
    const uint32_t descBlock = first + offset;
    ReadBlocks(&descBlock, 1, desc.data());
    if (CommittedTransactionAt(*this, offset, desc.data(), t) && t.id > lastFlushed && t.mountId == mountId)
      throw Error(ErrJournal);
    return;
  }

  // No usable header: a committed transaction anywhere in the journal would
  // be replayed.
  const uint32_t chunk = std::max<uint32_t>(1, std::min<uint32_t>(journalSize, GetMaxBufferSize() / bs));
  std::vector<uint8_t> buffer(uint64_t{chunk} * bs);
  std::vector<uint32_t> blocks(chunk);
  uint32_t loaded = 0, loadedCount = 0;
  for (uint32_t at = 0; at < journalSize;) {
    if (at < loaded || at >= loaded + loadedCount) {
      loaded = at;
      loadedCount = std::min(chunk, journalSize - at);
      for (uint32_t i = 0; i < loadedCount; ++i) blocks[i] = first + at + i;
      ReadBlocks(blocks.data(), loadedCount, buffer.data());
    }
    if (!CommittedTransactionAt(*this, at, buffer.data() + uint64_t{at - loaded} * bs, t)) {
      ++at;
      continue;
    }
    // The driver replays from the oldest one found; any is enough to refuse.
    throw Error(ErrJournal);
  }
}

}  // namespace volcore
