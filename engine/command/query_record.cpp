// query_record.cpp --- query answers read from a PartitionInformation record
#include "engine/command/query.h"

#include "engine/command/session.h"

namespace volcore {

// Turns a numeric query code into one value taken or derived from a partition record. An unlisted
// code returns false and leaves `a` as it was, so the caller must test the result before using the
// answer. Text answers travel as pointers cast to uintptr_t. Code 115 depends on more than the
// record: it also reads the Windows family found when the session starts.
bool recordField(const PartitionInformation& r, uint32_t diskNumber, uint8_t code,
                 uintptr_t& a) {
  // Options are answered as 1 for clear and 2 for set, never 0: flags 0x0C give 2 for codes 65 and
  // 66 but 1 for code 67.
  auto optionAnswer = [&](uint32_t bit) -> uintptr_t { return (r.flags & bit) ? 2 : 1; };
  switch (code) {
    case 17: a = r.checked; return true;
    case 37: a = reinterpret_cast<uintptr_t>(r.label); return true;
    case 54: a = diskNumber; return true;
    case 56: a = r.startSector; return true;
    case 58: a = r.sectorsPerBlock; return true;
    case 60: a = r.module48; return true;
    case 61: a = r.module60; return true;
    // The cast through int8_t extends the sign, so a kind byte of 0xFF is answered as -1 in the
    // full width, not as 255.
    case 62: a = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int8_t>(r.kind))); return true;
    case 63: a = r.module80; return true;
    case 65: a = optionAnswer(4); return true;
    case 66: a = optionAnswer(8); return true;
    case 67: a = optionAnswer(2); return true;
    case 69: a = uintptr_t{r.module64} * 16; return true;
    case 70: a = r.sectorCount; return true;
    case 111: a = r.blockCount; return true;
    case 112: a = r.badBlocks; return true;
    case 113: a = r.freeBlocks; return true;
    case 115:
      switch (r.kind) {
        case kFsNtfs: a = isWindowsNT(); break;
        case kFsFat16: a = 1; break;
        case kFsFat32: a = isNewWindows(); break;
        default: a = 0; break;
      }
      return true;
    case 127: a = r.module196[1]; return true;  // offset 200
    case 128: a = r.module196[2]; return true;  // offset 204
    case 129: a = r.directoryCount; return true;
    case 154: a = r.module56; return true;
    case 155:
      // kFsFat16 also covers the 12-bit FAT, and only the flag tells them apart; kinds other than
      // the two FAT ones answer 0.
      a = r.kind == kFsFat16 ? ((r.flags & kPartitionFat12) ? 12 : 16) : r.kind == kFsFat32 ? 32 : 0;
      return true;
    case 156: a = r.module196[4]; return true;  // offset 212
    case 157: a = r.fileCount; return true;
    case 158: a = uintptr_t{r.freeBlocks} * r.sectorsPerBlock; return true;
    case 162: a = ErrorCode(r.error); return true;
    case 163: a = reinterpret_cast<uintptr_t>(ErrorText(r.error)); return true;
    case 165: a = r.fsSectors; return true;
    case 169: a = r.module72; return true;
    case 170: a = r.module76; return true;
    case 171: a = r.module180; return true;
    case 178: a = r.kind >= 1 && r.kind <= 6 && r.blockCount != 0; return true;
    case 185: a = r.module196[5]; return true;  // offset 216
    case 187: a = r.module192; return true;
    case 188: a = r.module196[0]; return true;  // offset 196
    case 205: a = r.module68; return true;
    case 206: a = r.module220; return true;
    case 209: a = r.module196[3]; return true;  // offset 208
    case 208: a = reinterpret_cast<uintptr_t>(r.volumeId); return true;
    // Codes 213 and 214 split the 64-bit size so that each half fits a 32-bit uintptr_t:
    // 0x180000000 bytes give 1 and 0x80000000.
    case 213: a = static_cast<uint32_t>(r.dataBytes >> 32); return true;
    case 214: a = static_cast<uint32_t>(r.dataBytes); return true;
    default: return false;
  }
}

}  // namespace volcore
