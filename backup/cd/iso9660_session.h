// iso9660_session.h --- the ISO 9660 sectors in front of each backup session, and reading them back
//
// A session at S: 16 zero sectors, the primary volume descriptor (S+16), the
// terminator (S+17), type L and M path tables (S+18, S+19) and a one-sector
// root directory (S+20) listing every file of the set; the new file's data
// follows from S+21.
#pragma once

#include <cstdint>
#include <vector>

#include "backup/cd/iso9660_file_info.h"

namespace backupmedia {

class CDRWriter;

constexpr uint32_t kCdSectorSize = 2048;
constexpr uint32_t kSessionHeaderSectors = 21;
constexpr uint32_t kMaxEarlierFiles = 28;

// The 21 header sectors of a session at `sessionStart`. False when the root
// directory cannot hold every file (nothing is built then).
bool BuildSessionHeader(uint32_t sessionStart, const CDFileSet& files, const uint8_t stamp[7],
                        std::vector<uint8_t>* sectors);

// Streams the header to the recorder's input; false when it does not fit in
// one directory sector (nothing is written) or at the first failed write.
bool WriteSessionHeader(CDRWriter& recorder, uint32_t sessionStart, const CDFileSet& files);

// Checks the 5 sectors read from P+16 of the session at P (descriptor,
// terminator, path tables, root directory) and adds the files its root lists
// to `files`. Answers the file space's status: 0 good, 10 not as this system
// writes them, 4 more than 28 files.
uint8_t ParseEarlierSession(const uint8_t* sectors, size_t length, uint32_t sessionStart, CDFileSet* files);

}  // namespace backupmedia
