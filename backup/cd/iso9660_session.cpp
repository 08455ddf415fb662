// iso9660_session.cpp --- primary volume descriptor, path tables and root directory of a backup session
#include "backup/cd/iso9660_session.h"

#include <cstdio>
#include <cstring>

#include "backup/cd/cdrecord_writer.h"
#include "library/endian.h"

namespace backupmedia {
namespace {

// ISO 9660 numbers: big-endian, and both-endian (little-endian then big-endian).
void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t GetBe32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
void PutBoth16(uint8_t* p, uint16_t v) {
  le::put16(p, v);
  PutBe16(p + 2, v);
}
void PutBoth32(uint8_t* p, uint32_t v) {
  le::put32(p, v);
  PutBe32(p + 4, v);
}
// The value of a both-endian field whose halves agree.
bool GetBoth16(const uint8_t* p, uint16_t* v) {
  *v = le::get16(p);
  return *v == GetBe16(p + 2);
}
bool GetBoth32(const uint8_t* p, uint32_t* v) {
  *v = le::get32(p);
  return *v == GetBe32(p + 4);
}

// Primary volume descriptor.
namespace pvd {
constexpr size_t kType = 0, kId = 1, kVersion = 6, kSystemId = 8, kVolumeId = 40, kSpaceSize = 80,
                 kSetSize = 120, kSequence = 124, kBlockSize = 128, kPathTableSize = 132,
                 kPathL = 140, kPathLOptional = 144, kPathM = 148, kPathMOptional = 152, kRoot = 156,
                 kVolumeSetId = 190, kCreation = 813, kModification = 830, kExpiration = 847,
                 kEffective = 864, kStructureVersion = 881, kApplicationUse = 883;
}  // namespace pvd

// Directory record.
namespace dr {
constexpr size_t kLength = 0, kExtended = 1, kExtent = 2, kDataLength = 10, kDate = 18, kFlags = 25,
                 kUnitSize = 26, kGap = 27, kSequence = 28, kIdLength = 32, kId = 33;
constexpr size_t kRootLength = 34;
constexpr uint8_t kDirectory = 2;
}  // namespace dr

constexpr uint32_t kPathTableSize = 10;

// One directory record at `p`; answers its length.
size_t PutRecord(uint8_t* p, uint32_t extent, uint32_t length, const uint8_t date[7], uint8_t flags,
                 const std::string& id) {
  size_t n = id.size();
  size_t total = 33 + n + (n % 2 == 0 ? 1 : 0);
  std::memset(p, 0, total);
  p[dr::kLength] = static_cast<uint8_t>(total);
  PutBoth32(p + dr::kExtent, extent);
  PutBoth32(p + dr::kDataLength, length);
  std::memcpy(p + dr::kDate, date, 7);
  p[dr::kFlags] = flags;
  PutBoth16(p + dr::kSequence, 1);
  p[dr::kIdLength] = static_cast<uint8_t>(n);
  std::memcpy(p + dr::kId, id.data(), n);
  return total;
}

void PutPathTable(uint8_t* p, uint32_t rootExtent, bool bigEndian) {
  p[0] = 1;
  if (bigEndian) {
    PutBe32(p + 2, rootExtent);
    PutBe16(p + 6, 1);
  } else {
    le::put32(p + 2, rootExtent);
    le::put16(p + 6, 1);
  }
}

}  // namespace

bool BuildSessionHeader(uint32_t S, const CDFileSet& files, const uint8_t stamp[7],
                        std::vector<uint8_t>* sectors) {
  const uint32_t root = S + 20;
  std::vector<uint8_t> out(kSessionHeaderSectors * kCdSectorSize, 0);

  // Root directory first: when the files do not fit, nothing is built.
  uint8_t* dir = &out[20 * kCdSectorSize];
  size_t at = PutRecord(dir, root, kCdSectorSize, stamp, dr::kDirectory, std::string(1, '\0'));
  at += PutRecord(dir + at, root, kCdSectorSize, stamp, dr::kDirectory, std::string(1, '\1'));
  uint64_t end = S + kSessionHeaderSectors;
  for (const CDFileInfo& f : files) {
    std::string id = f.Identifier();
    if (at + 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0) > kCdSectorSize) return false;
    at += PutRecord(dir + at, f.start, f.size, f.date, 0, id);
    uint64_t fileEnd = static_cast<uint64_t>(f.start) + (static_cast<uint64_t>(f.size) + kCdSectorSize - 1) / kCdSectorSize;
    if (fileEnd > end) end = fileEnd;
  }

  uint8_t* d = &out[16 * kCdSectorSize];
  d[pvd::kType] = 1;
  std::memcpy(d + pvd::kId, "CD001", 5);
  d[pvd::kVersion] = 1;
  std::memset(d + pvd::kSystemId, ' ', 32);
  std::memset(d + pvd::kVolumeId, ' ', 32);
  uint64_t space = end - S;
  PutBoth32(d + pvd::kSpaceSize, space > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(space));
  PutBoth16(d + pvd::kSetSize, 1);
  PutBoth16(d + pvd::kSequence, 1);
  PutBoth16(d + pvd::kBlockSize, kCdSectorSize);
  PutBoth32(d + pvd::kPathTableSize, kPathTableSize);
  le::put32(d + pvd::kPathL, S + 18);
  le::put32(d + pvd::kPathLOptional, 0);
  PutBe32(d + pvd::kPathM, S + 19);
  PutBe32(d + pvd::kPathMOptional, 0);
  PutRecord(d + pvd::kRoot, root, kCdSectorSize, stamp, dr::kDirectory, std::string(1, '\0'));
  // Volume set, publisher, data preparer, application and the three file identifiers.
  std::memset(d + pvd::kVolumeSetId, ' ', 4 * 128 + 111);
  char date[32];
  std::snprintf(date, sizeof date, "%04d%02d%02d%02d%02d%02d00", stamp[0] + 1900, stamp[1], stamp[2],
                stamp[3], stamp[4], stamp[5]);
  std::memcpy(d + pvd::kCreation, date, 16);
  d[pvd::kCreation + 16] = stamp[6];
  std::memcpy(d + pvd::kModification, d + pvd::kCreation, 17);
  std::memset(d + pvd::kExpiration, '0', 16);
  std::memcpy(d + pvd::kEffective, d + pvd::kCreation, 17);
  d[pvd::kStructureVersion] = 1;
  std::memset(d + pvd::kApplicationUse, ' ', 512);

  uint8_t* t = &out[17 * kCdSectorSize];
  t[0] = 255;
  std::memcpy(t + 1, "CD001", 5);
  t[6] = 1;

  PutPathTable(&out[18 * kCdSectorSize], root, false);
  PutPathTable(&out[19 * kCdSectorSize], root, true);
  sectors->swap(out);
  return true;
}

bool WriteSessionHeader(CDRWriter& recorder, uint32_t sessionStart, const CDFileSet& files) {
  std::vector<uint8_t> sectors;
  if (!BuildSessionHeader(sessionStart, files, recorder.timeStamp(), &sectors)) return false;
  for (uint32_t i = 0; i < kSessionHeaderSectors; ++i)
    if (!recorder.WriteToChild(&sectors[i * kCdSectorSize], kCdSectorSize)) return false;
  return true;
}

uint8_t ParseEarlierSession(const uint8_t* sectors, size_t length, uint32_t P, CDFileSet* files) {
  constexpr uint8_t kGood = 0, kUnexpected = 10, kTooMany = 4;
  if (length < 5 * kCdSectorSize) return kUnexpected;
  const uint8_t* d = sectors;
  uint16_t v16 = 0;
  uint32_t v32 = 0;
  if (d[pvd::kType] != 1 || std::memcmp(d + pvd::kId, "CD001", 5) != 0 || d[pvd::kVersion] != 1)
    return kUnexpected;
  if (!GetBoth16(d + pvd::kSetSize, &v16) || v16 != 1) return kUnexpected;
  if (!GetBoth16(d + pvd::kSequence, &v16) || v16 != 1) return kUnexpected;
  if (!GetBoth16(d + pvd::kBlockSize, &v16) || v16 != kCdSectorSize) return kUnexpected;
  const uint8_t* rootRecord = d + pvd::kRoot;
  if (!GetBoth32(rootRecord + dr::kExtent, &v32) || v32 != P + 20) return kUnexpected;
  if (!GetBoth32(rootRecord + dr::kDataLength, &v32) || v32 != kCdSectorSize) return kUnexpected;

  const uint8_t* dir = sectors + 4 * kCdSectorSize;
  size_t remaining = kCdSectorSize;
  size_t records = 0;
  CDFileSet found;
  while (remaining > 0) {
    const uint8_t* r = dir + (kCdSectorSize - remaining);
    size_t len = r[dr::kLength];
    if (len == 0) break;
    if (len % 2 != 0 || len < dr::kRootLength || len > remaining) return kUnexpected;
    uint32_t extent, size;
    uint16_t sequence;
    if (!GetBoth32(r + dr::kExtent, &extent) || !GetBoth32(r + dr::kDataLength, &size) ||
        !GetBoth16(r + dr::kSequence, &sequence) || sequence != 1)
      return kUnexpected;
    if (r[dr::kUnitSize] != 0 || r[dr::kGap] != 0) return kUnexpected;
    size_t idLength = r[dr::kIdLength];
    if (idLength == 0 || idLength > len - 33) return kUnexpected;
    const char* id = reinterpret_cast<const char*>(r + dr::kId);
    if (records < 2) {
      // The directory's own entry, then its parent.
      if (idLength != 1 || extent != P + 20 || size != kCdSectorSize || r[dr::kFlags] != dr::kDirectory ||
          static_cast<uint8_t>(id[0]) != records)
        return kUnexpected;
    } else {
      if (idLength < 4 || r[dr::kFlags] != 0 || id[idLength - 2] != ';' || id[idLength - 1] != '1')
        return kUnexpected;
      CDFileInfo file = CDFileInfo::FromBytes(std::string_view(id, idLength - 2));
      if (!file.valid() || found.count(file) || files->count(file)) return kUnexpected;
      file.start = extent;
      file.size = size;
      std::memcpy(file.date, r + dr::kDate, 7);
      found.insert(file);
    }
    ++records;
    remaining -= len;
  }
  if (records < 3) return kUnexpected;
  if (records > kMaxEarlierFiles + 2) return kTooMany;
  files->insert(found.begin(), found.end());
  return kGood;
}

}  // namespace backupmedia
