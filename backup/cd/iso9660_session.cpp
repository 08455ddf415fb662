// iso9660_session.cpp --- primary volume descriptor, path tables and root directory of a backup session
#include "backup/cd/iso9660_session.h"

#include <cstdio>
#include <cstring>

#include "backup/cd/cdrecord_writer.h"
#include "backup/cd/iso9660_fields.h"
#include "library/endian.h"

namespace backupmedia {

using namespace iso9660;

namespace iso9660 {

// Builds and reads back the fixed block of sectors that opens each backup session: descriptor,
// terminator, two path tables and a root directory of one sector. BuildSessionHeader lays the
// block out in memory from the file set, and WriteSessionHeader streams it to a recorder.
// ParseEarlierSession goes the other way, accepting only the layout built here and adding the
// files it lists to a set. Sector addresses count from the start of the disc, so everything
// depends on the session's start sector.
void PutPrimaryDescriptor(uint8_t* d, uint32_t spaceSize, uint32_t pathL, uint32_t pathM, uint32_t root,
                          const uint8_t stamp[7]) {
  std::memset(d, 0, kCdSectorSize);
  d[pvd::kType] = 1;
  std::memcpy(d + pvd::kId, "CD001", 5);
  d[pvd::kVersion] = 1;
  std::memset(d + pvd::kSystemId, ' ', 32);
  std::memset(d + pvd::kVolumeId, ' ', 32);
  PutBoth32(d + pvd::kSpaceSize, spaceSize);
  PutBoth16(d + pvd::kSetSize, 1);
  PutBoth16(d + pvd::kSequence, 1);
  PutBoth16(d + pvd::kBlockSize, kCdSectorSize);
  PutBoth32(d + pvd::kPathTableSize, kPathTableSize);
  le::put32(d + pvd::kPathL, pathL);
  le::put32(d + pvd::kPathLOptional, 0);
  PutBe32(d + pvd::kPathM, pathM);
  PutBe32(d + pvd::kPathMOptional, 0);
  PutRecord(d + pvd::kRoot, root, kCdSectorSize, stamp, dr::kDirectory, std::string(1, '\0'));
  // Volume set, publisher, data preparer, application and the three file identifiers.
  std::memset(d + pvd::kVolumeSetId, ' ', 4 * 128 + 111);
  char date[32];
  // Sixteen digits, the last two being hundredths of a second. A stamp beginning 124, 3, 5 gives
  // "20240305".
  std::snprintf(date, sizeof date, "%04d%02d%02d%02d%02d%02d00", stamp[0] + 1900, stamp[1], stamp[2],
                stamp[3], stamp[4], stamp[5]);
  std::memcpy(d + pvd::kCreation, date, 16);
  // The seventeenth byte of the date is the binary Greenwich offset, not a digit.
  d[pvd::kCreation + 16] = stamp[6];
  std::memcpy(d + pvd::kModification, d + pvd::kCreation, 17);
  // Sixteen '0' digits with the zero offset byte left by the memset mean that no expiration date
  // is given.
  std::memset(d + pvd::kExpiration, '0', 16);
  std::memcpy(d + pvd::kEffective, d + pvd::kCreation, 17);
  d[pvd::kStructureVersion] = 1;
  std::memset(d + pvd::kApplicationUse, ' ', 512);
}

void PutTerminator(uint8_t* t) {
  std::memset(t, 0, kCdSectorSize);
  t[0] = 255;
  std::memcpy(t + 1, "CD001", 5);
  t[6] = 1;
}

}  // namespace iso9660

bool BuildSessionHeader(uint32_t S, const CDFileSet& files, const uint8_t stamp[7],
                        std::vector<uint8_t>* sectors) {
  // The root directory is the 21st sector of the session: a session starting at 11702 has it at
  // 11722.
  const uint32_t root = S + 20;
  std::vector<uint8_t> out(kSessionHeaderSectors * kCdSectorSize, 0);

  // Root directory first: when the files do not fit, nothing is built.
  uint8_t* dir = &out[20 * kCdSectorSize];
  size_t at = PutRecord(dir, root, kCdSectorSize, stamp, dr::kDirectory, std::string(1, '\0'));
  // Identifier bytes 0 and 1 stand for the directory itself and its parent, which for a root are
  // the same sector. Each record takes 34 bytes, so files start at offset 68.
  at += PutRecord(dir + at, root, kCdSectorSize, stamp, dr::kDirectory, std::string(1, '\1'));
  uint64_t end = S + kSessionHeaderSectors;
  for (const CDFileInfo& f : files) {
    std::string id = f.Identifier();
    // Repeats PutRecord's length formula before anything is written, so records cannot run past
    // the directory's single sector. "A.B;1" needs 33 + 5 = 38 bytes.
    if (at + 33 + id.size() + (id.size() % 2 == 0 ? 1 : 0) > kCdSectorSize) return false;
    at += PutRecord(dir + at, f.start, f.size, f.date, 0, id);
    // Rounds up to whole sectors in 64 bits: 2049 bytes take two sectors, an empty file none.
    uint64_t fileEnd = static_cast<uint64_t>(f.start) + (static_cast<uint64_t>(f.size) + kCdSectorSize - 1) / kCdSectorSize;
    if (fileEnd > end) end = fileEnd;
  }

  // Cannot wrap, as end starts above S and only grows. The size is counted from the session start,
  // not from the start of the disc.
  uint64_t space = end - S;
  PutPrimaryDescriptor(&out[16 * kCdSectorSize], space > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(space),
                       S + 18, S + 19, root, stamp);
  PutTerminator(&out[17 * kCdSectorSize]);

  PutPathTable(&out[18 * kCdSectorSize], root, false);
  PutPathTable(&out[19 * kCdSectorSize], root, true);
  // Swapped in only on success, so a failed build leaves the caller's vector as it was.
  sectors->swap(out);
  return true;
}

bool WriteSessionHeader(CDRWriter& recorder, uint32_t sessionStart, const CDFileSet& files) {
  std::vector<uint8_t> sectors;
  // Built completely before the first write, so a directory that does not fit sends nothing to the
  // recorder. A data session must already be running, or WriteToChild fails.
  if (!BuildSessionHeader(sessionStart, files, recorder.timeStamp(), &sectors)) return false;
  for (uint32_t i = 0; i < kSessionHeaderSectors; ++i)
    if (!recorder.WriteToChild(&sectors[i * kCdSectorSize], kCdSectorSize)) return false;
  return true;
}

// Expects the sectors from the session's descriptor (P + 16) through its root directory (P + 20),
// which puts the directory at index 4. The caller's set changes only when the result is 0.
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
  // Also ties the data to the expected place: a descriptor belonging to another session start has
  // a different root address.
  if (!GetBoth32(rootRecord + dr::kExtent, &v32) || v32 != P + 20) return kUnexpected;
  if (!GetBoth32(rootRecord + dr::kDataLength, &v32) || v32 != kCdSectorSize) return kUnexpected;

  const uint8_t* dir = sectors + 4 * kCdSectorSize;
  size_t remaining = kCdSectorSize;
  size_t records = 0;
  CDFileSet found;
  while (remaining > 0) {
    const uint8_t* r = dir + (kCdSectorSize - remaining);
    size_t len = r[dr::kLength];
    // The zero fill after the last record ends the list; a completely full sector ends it through
    // remaining instead.
    if (len == 0) break;
    // Checked before the other fields are read, so the whole record lies inside the sector. The
    // minimum of 34 also keeps len - 33 below from wrapping.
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
      // Four bytes is the shortest possible identifier, as in "A.;1".
      if (idLength < 4 || r[dr::kFlags] != 0 || id[idLength - 2] != ';' || id[idLength - 1] != '1')
        return kUnexpected;
      CDFileInfo file = CDFileInfo::FromBytes(std::string_view(id, idLength - 2));
      // A name may occur neither twice in this directory nor already in the caller's set, so the
      // final insert drops nothing.
      if (!file.valid() || found.count(file) || files->count(file)) return kUnexpected;
      file.start = extent;
      file.size = size;
      std::memcpy(file.date, r + dr::kDate, 7);
      found.insert(file);
    }
    ++records;
    remaining -= len;
  }
  // The first two records are the directory entries, so fewer than three means that no file is
  // listed.
  if (records < 3) return kUnexpected;
  if (records > kMaxEarlierFiles + 2) return kTooMany;
  files->insert(found.begin(), found.end());
  return kGood;
}

}  // namespace backupmedia
