// file_browser_texts.h --- catalogue ids of the texts the file-browsing widgets show
#pragma once

#include <cstdint>

// Keys under which the file-browsing code fetches its texts from the message catalogue, as the
// drive level's entry does with messageText(kMsgMyComputer) for its name. A number must agree with
// the catalogue, since changing it here selects another text.
constexpr uint32_t kMsgArchivePatterns = 34;    // "Image Archives (*.vkz)\nAll files (*)"
constexpr uint32_t kMsgNotAnArchive = 44;
constexpr uint32_t kMsgNoDescription = 45;
constexpr uint32_t kMsgPasswordProtected = 46;
constexpr uint32_t kMsgMaker = 50;              // "Korvane"
constexpr uint32_t kMsgBadFileName = 402;
constexpr uint32_t kMsgCannotCreateHere = 408;
constexpr uint32_t kMsgColumnName = 419;
constexpr uint32_t kMsgColumnType = 420;
constexpr uint32_t kMsgCdDrive = 425;
constexpr uint32_t kMsgCdRomDrive = 426;
constexpr uint32_t kMsgCdRwDrive = 427;
constexpr uint32_t kMsgCharacterDevice = 428;
constexpr uint32_t kMsgFileFolder = 429;
// The ids follow neither numeric order nor an unbroken run (422 stands between 429 and 432), so a
// neighbour's value plus one is no guide to a new id.
constexpr uint32_t kMsgBlockDevice = 422;
constexpr uint32_t kMsgBlockDevice2 = 432;
constexpr uint32_t kMsgLocalDisk = 433;
constexpr uint32_t kMsgFixedDiskDrive = 434;
constexpr uint32_t kMsgFloppy = 435;
constexpr uint32_t kMsgFloppyDrive = 436;
constexpr uint32_t kMsgOverwrite = 439;
constexpr uint32_t kMsgRamDiskDrive = 440;
constexpr uint32_t kMsgExtensionFile = 441;
constexpr uint32_t kMsgNetworkDrive = 442;
constexpr uint32_t kMsgRemovableDrive = 443;
constexpr uint32_t kMsgRemovableDiskDrive = 444;
constexpr uint32_t kMsgShellLink = 445;
constexpr uint32_t kMsgSocket = 446;
constexpr uint32_t kMsgSymbolicLink = 447;
constexpr uint32_t kMsgUnknownDrive = 449;
constexpr uint32_t kMsgUnknownFile = 450;
constexpr uint32_t kMsgFreeSpace = 454;
// Becomes the name of the entry built from a directory with an empty path.
constexpr uint32_t kMsgMyComputer = 878;
constexpr uint32_t kMsgNoProperties = 919;
