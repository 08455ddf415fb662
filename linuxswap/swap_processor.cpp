// swap_processor.cpp --- open, image and (re)create Linux swap headers
//
// Notes: new headers are always "SWAPSPACE2": Linux has refused the old
// "SWAP-SPACE" bitmap header since 2.5.22, so a small area made with it would
// not be usable. Open still reads both.
#include "linuxswap/swap_processor.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "library/endian.h"

namespace volcore {

namespace {

constexpr uint32_t kSignatureOffset = 4086;
constexpr char kSignatureV1[] = "SWAP-SPACE";
constexpr char kSignatureV2[] = "SWAPSPACE2";
constexpr uint32_t kVersionOffset = 1024, kLastPageOffset = 1028, kBadCountOffset = 1032,
                   kBadListOffset = 1536;
// The list of 4-byte entries starting at 1536 must end before the signature at 4086: those 2550
// bytes hold 637 whole entries.
constexpr uint32_t kMaxBadPages = 637;
// Pages a version-1 bitmap can describe: the bits before the signature.
constexpr uint32_t kBitmapPages = kSignatureOffset * 8;  // 32688
constexpr uint32_t kMaxPages = 0xFFFFFF;

bool SignatureIs(const uint8_t* page, const char* signature) {
  return std::memcmp(page + kSignatureOffset, signature, 10) == 0;
}

}  // namespace

FSProcessor* CreateLinuxSwapProcessor() { return new (std::nothrow) LinuxSwapProcessor; }

LinuxSwapProcessor::LinuxSwapProcessor() {
  directoryCount = 0;
  std::memset(volumeId, 0, sizeof volumeId);
}

void LinuxSwapProcessor::Open() {
  if (kPageBytes % sectorSize) throw InvalidFileSystem();
  sectorsPerBlock = SectorsPerPage();
  if (partitionSectors < sectorsPerBlock) throw InvalidFileSystem();
  std::vector<uint8_t> page(kPageBytes);
  // sectorCount covers the whole partition for this one read, then gets its earlier value back
  // until the header has given the area's real size.
  const uint32_t bound = sectorCount;
  sectorCount = partitionSectors;
  ReadSectors(0, sectorsPerBlock, page.data());
  sectorCount = bound;

  uint32_t pages = 0, bad = 0;
  if (SignatureIs(page.data(), kSignatureV1)) {
    uint32_t last = 0;
    // Bit i stands for page i. The highest set bit gives the last page, and clear bits below it
    // are bad pages. With bits 1, 2 and 4 set, last is 4, pages 5 and bad 1, which leaves 3 free
    // pages beside the header. With no bit set, pages is 1 and the area is refused below.
    for (uint32_t i = 1; i < kBitmapPages; ++i)
      if ((page[i / 8] >> (i % 8)) & 1) last = i;
    pages = last + 1;
    for (uint32_t i = 1; i < last; ++i)
      if (!((page[i / 8] >> (i % 8)) & 1)) ++bad;
  } else if (SignatureIs(page.data(), kSignatureV2)) {
    const uint32_t version = le::get32(&page[kVersionOffset]);
    if (version > 1) throw Error(ErrUnsupportedFsVersion);
    if (version == 0) throw InvalidFileSystem();
    const uint32_t last = le::get32(&page[kLastPageOffset]);
    // UINT32_MAX would make last + 1 wrap to 0.
    if (last < 1 || last == UINT32_MAX) throw InvalidFileSystem();
    pages = last + 1;
    bad = le::get32(&page[kBadCountOffset]);
    if (bad > kMaxBadPages) throw InvalidFileSystem();
    std::set<uint32_t> listed;
    for (uint32_t i = 0; i < bad; ++i) {
      const uint32_t p = le::get32(&page[kBadListOffset + 4 * i]);
      // Page 0 is the header itself. Refusing duplicates as well makes the count a number of
      // distinct pages, which the free count below relies on.
      if (p == 0 || p >= pages || !listed.insert(p).second) throw InvalidFileSystem();
    }
    std::memcpy(identity_, &page[kIdentityOffset], kIdentityBytes);
  } else {
    throw InvalidFileSystem();
  }
  // The subtraction is unsigned: with 5 pages and 5 bad ones it wraps instead of giving 0, and the
  // second test catches that case.
  if (pages - bad - 1 == 0 || bad >= pages) throw InvalidFileSystem();
  blockCount = pages;
  badBlocks = bad;
  freeBlocks = pages - bad - 1;
  // Multiplied in 64 bits, so a huge last page cannot wrap and pass the partition test.
  const uint64_t sectors = uint64_t{pages} * sectorsPerBlock;
  if (sectors > partitionSectors) throw ErrorInSuperblock(ErrInvalidPartitionSize);
  sectorCount = static_cast<uint32_t>(sectors);
}

void LinuxSwapProcessor::CalculateParameters(const FormatParameters& params, FSProcessor* source) {
  if (source && source->GetType() != kFsLinuxSwap) throw Error(ErrResizeImpossible);
  if (kPageBytes % sectorSize) throw Error(ErrFormatImpossible);
  sectorsPerBlock = SectorsPerPage();
  if (params.clusterSize && params.clusterSize != sectorsPerBlock) throw Error(ErrFormatImpossible);
  // Two pages are the least that works, a header and one page to swap to. Sectors that do not fill
  // a page are dropped: with 8 sectors per page, 1005 sectors give 125 pages and sectorCount
  // becomes 1000.
  uint32_t pages = std::min(sectorCount / sectorsPerBlock, params.minimalSize ? 2u : kMaxPages);
  if (pages < 2) throw Error(ErrFormatImpossible);
  blockCount = pages;
  badBlocks = 0;
  freeBlocks = pages - 1;
  sectorCount = pages * sectorsPerBlock;
  // A copy keeps the source's UUID and label.
  if (auto* swap = dynamic_cast<LinuxSwapProcessor*>(source)) std::memcpy(identity_, swap->identity_, kIdentityBytes);
}

// Format writes the identity that CalculateParameters took from the source, so that call has to
// come first.
void LinuxSwapProcessor::CopyFrom(FSProcessor&) { Format(); }

// Needs blockCount and sectorsPerBlock from CalculateParameters. Only the header page is written,
// and its zero fill leaves the bad page count at 0.
void LinuxSwapProcessor::Format() {
  std::vector<uint8_t> page(kPageBytes, 0);
  le::put32(&page[kVersionOffset], 1);
  le::put32(&page[kLastPageOffset], blockCount - 1);
  std::memcpy(&page[kIdentityOffset], identity_, kIdentityBytes);
  std::memcpy(&page[kSignatureOffset], kSignatureV2, 10);
  progressTotal = sectorsPerBlock;
  progress(0, progressTotal);
  WriteSectors(0, sectorsPerBlock, page.data());
  progress(sectorsWritten, progressTotal);
}

void LinuxSwapProcessor::CopyUsedSectors(FSProcessor& output) {
  std::vector<uint8_t> page(kPageBytes);
  output.progressTotal = sectorsPerBlock;
  output.progress(0, output.progressTotal);
  ReadSectors(0, sectorsPerBlock, page.data());
  output.WriteSectors(0, sectorsPerBlock, page.data());
  output.progress(output.sectorsWritten, output.progressTotal);
}

}  // namespace volcore
