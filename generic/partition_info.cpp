// partition_info.cpp --- zeroing and the field-by-field stored forms of the two records
#include "generic/partition_info.h"

#include <cstring>

#include "library/endian.h"

namespace volcore {

namespace {

// Stored offsets of PartitionInformation (264 bytes).
namespace pi {
// Each pointer slot takes four bytes here (kDevice 0 to 4, kCancel 20 to 24, kError 28 to 32),
// whatever its size in memory. Gaps are padding: kDetect sits at 25 and the next field at 28, so
// bytes 26 and 27 carry nothing. Moving an offset makes existing stored records unreadable.
constexpr size_t kDevice = 0, kSectorSize = 4, kStart = 8, kCount = 12, kBootSector = 16,
                 kCancel = 20, kKind = 24, kDetect = 25, kError = 28, kFsSectors = 32,
                 kSectorsPerBlock = 36, kBlockCount = 40, kFreeBlocks = 44, k48 = 48,
                 kFlags = 52, k56 = 56, k60 = 60, k64 = 64, k68 = 68, k72 = 72, k76 = 76,
                 k80 = 80, kLabel = 84, kVolumeId = 148, kChecked = 164, kDataBytes = 168,
                 kBadBlocks = 176, k180 = 180, kFileCount = 184, kDirCount = 188, k192 = 192,
                 k196 = 196, k220 = 220, k224 = 224, k256 = 256, k260 = 260,
                 kEnd = 264;
static_assert(kEnd == kPartitionRecordSize);
// The two byte arrays must end where the next field begins: 84 + 64 = 148 and 148 + 16 = 164.
static_assert(kLabel + 64 == kVolumeId && kVolumeId + 16 == kChecked);
// Six 32-bit values from 196 end at 220, and eight from 224 end at 256.
static_assert(k196 + 24 == k220 && k224 + 32 == k256);
}  // namespace pi

// Stored offsets of FormatParameters (104 bytes).
namespace fp {
// Two-byte fields lie on even offsets, so byte 5 after kFatCount is unused. kProgress only
// reserves the four bytes of the callback pointer.
constexpr size_t kKind = 0, kClusterSize = 1, kReserved = 2, kFatCount = 4, kRootDir = 6,
                 kLargeClusters = 8, k12 = 12, kOptionValues = 16, kOptionMask = 20,
                 kExact = 24, kMinimal = 25, kNewSerial = 26, kSetLabel = 27, kLabel = 28,
                 kHiddenBase = 92, kKeepBoot = 96, kProgress = 100, kEnd = 104;
static_assert(kEnd == kFormatRecordSize);
static_assert(kLabel + 64 == kHiddenBase);
}  // namespace fp

}  // namespace

void InitPartitionInfo(PartitionInformation& record) { record = PartitionInformation{}; }

void InitFormatParams(FormatParameters& params) { params = FormatParameters{}; }

// The caller provides at least 264 writable bytes. Every field stored here has its counterpart in
// LoadPartitionRecord, so a new field needs an offset, a line here and a line there.
void SavePartitionRecord(const PartitionInformation& r, uint8_t* out) {
  using namespace pi;
  // Clearing first gives the pointer slots and padding their zeros, so equal stored fields yield
  // identical bytes.
  std::memset(out, 0, kEnd);
  // The le functions fix the byte order: a sector size of 512 becomes 00 02 00 00 at offsets 4 to
  // 7.
  le::put32(out + kSectorSize, r.sectorSize);
  le::put32(out + kStart, r.startSector);
  le::put32(out + kCount, r.sectorCount);
  le::put32(out + kBootSector, r.bootSectorAddress);
  out[kKind] = r.kind;
  out[kDetect] = r.detect;
  le::put32(out + kFsSectors, r.fsSectors);
  le::put32(out + kSectorsPerBlock, r.sectorsPerBlock);
  le::put32(out + kBlockCount, r.blockCount);
  le::put32(out + kFreeBlocks, r.freeBlocks);
  le::put32(out + k48, r.module48);
  le::put32(out + kFlags, r.flags);
  le::put32(out + k56, r.module56);
  out[k60] = r.module60;
  le::put32(out + k64, r.module64);
  le::put32(out + k68, r.module68);
  le::put32(out + k72, r.module72);
  le::put32(out + k76, r.module76);
  le::put32(out + k80, r.module80);
  std::memcpy(out + kLabel, r.label, 64);
  std::memcpy(out + kVolumeId, r.volumeId, 16);
  out[kChecked] = r.checked;
  le::put64(out + kDataBytes, r.dataBytes);
  le::put32(out + kBadBlocks, r.badBlocks);
  le::put32(out + k180, r.module180);
  le::put32(out + kFileCount, r.fileCount);
  le::put32(out + kDirCount, r.directoryCount);
  le::put32(out + k192, r.module192);
  // Index 5 lands at 196 + 20 = 216, the slot LinuxScanCounters uses for fifoCount.
  for (int i = 0; i < 6; ++i) le::put32(out + k196 + 4 * i, r.module196[i]);
  le::put32(out + k220, r.module220);
  for (int i = 0; i < 8; ++i) le::put32(out + k224 + 4 * i, r.module224[i]);
  out[k256] = r.module256;
  le::put32(out + k260, r.module260);
}

// Values are taken over as stored, without range tests, so a kind outside 0..8 shows up only when
// a processor is created for it.
void LoadPartitionRecord(const uint8_t* in, PartitionInformation& r) {
  using namespace pi;
  // The reset wipes what r held before; the pointers are not assigned below, so this is what makes
  // them null.
  r = PartitionInformation{};
  r.sectorSize = le::get32(in + kSectorSize);
  r.startSector = le::get32(in + kStart);
  r.sectorCount = le::get32(in + kCount);
  r.bootSectorAddress = le::get32(in + kBootSector);
  r.kind = in[kKind];
  r.detect = in[kDetect];
  r.fsSectors = le::get32(in + kFsSectors);
  r.sectorsPerBlock = le::get32(in + kSectorsPerBlock);
  r.blockCount = le::get32(in + kBlockCount);
  r.freeBlocks = le::get32(in + kFreeBlocks);
  r.module48 = le::get32(in + k48);
  r.flags = le::get32(in + kFlags);
  r.module56 = le::get32(in + k56);
  r.module60 = in[k60];
  r.module64 = le::get32(in + k64);
  r.module68 = le::get32(in + k68);
  r.module72 = le::get32(in + k72);
  r.module76 = le::get32(in + k76);
  r.module80 = le::get32(in + k80);
  std::memcpy(r.label, in + kLabel, 64);
  std::memcpy(r.volumeId, in + kVolumeId, 16);
  r.checked = in[kChecked];
  r.dataBytes = le::get64(in + kDataBytes);
  r.badBlocks = le::get32(in + kBadBlocks);
  r.module180 = le::get32(in + k180);
  r.fileCount = le::get32(in + kFileCount);
  r.directoryCount = le::get32(in + kDirCount);
  r.module192 = le::get32(in + k192);
  for (int i = 0; i < 6; ++i) r.module196[i] = le::get32(in + k196 + 4 * i);
  r.module220 = le::get32(in + k220);
  for (int i = 0; i < 8; ++i) r.module224[i] = le::get32(in + k224 + 4 * i);
  r.module256 = in[k256];
  r.module260 = le::get32(in + k260);
}

void SaveFormatRecord(const FormatParameters& p, uint8_t* out) {
  using namespace fp;
  // The zeros written here also stand for the progress callback, which has no line of its own
  // below.
  std::memset(out, 0, kEnd);
  out[kKind] = p.kind;
  out[kClusterSize] = p.clusterSize;
  le::put16(out + kReserved, p.reservedSectors);
  out[kFatCount] = p.fatCount;
  le::put16(out + kRootDir, p.rootDirSectors);
  out[kLargeClusters] = p.allowLargeClusters;
  le::put32(out + k12, p.module12);
  // Values and mask belong together: a bit clear in both was not given, while one set only in the
  // mask was asked to be off.
  le::put32(out + kOptionValues, p.optionValues);
  le::put32(out + kOptionMask, p.optionMask);
  out[kExact] = p.exactLayout;
  out[kMinimal] = p.minimalSize;
  out[kNewSerial] = p.newSerial;
  out[kSetLabel] = p.setLabel;
  std::memcpy(out + kLabel, p.label, 64);
  le::put32(out + kHiddenBase, p.hiddenBase);
  out[kKeepBoot] = p.keepBootSector;
}

void LoadFormatRecord(const uint8_t* in, FormatParameters& p) {
  using namespace fp;
  // A loaded request has a null progress callback until its user sets one.
  p = FormatParameters{};
  p.kind = in[kKind];
  p.clusterSize = in[kClusterSize];
  p.reservedSectors = le::get16(in + kReserved);
  p.fatCount = in[kFatCount];
  p.rootDirSectors = le::get16(in + kRootDir);
  p.allowLargeClusters = in[kLargeClusters];
  p.module12 = le::get32(in + k12);
  p.optionValues = le::get32(in + kOptionValues);
  p.optionMask = le::get32(in + kOptionMask);
  p.exactLayout = in[kExact];
  p.minimalSize = in[kMinimal];
  p.newSerial = in[kNewSerial];
  p.setLabel = in[kSetLabel];
  std::memcpy(p.label, in + kLabel, 64);
  p.hiddenBase = le::get32(in + kHiddenBase);
  p.keepBootSector = in[kKeepBoot];
}

}  // namespace volcore
