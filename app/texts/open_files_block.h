// open_files_block.h --- the disk library's list of programs holding files open on a volume
//
// The block comes with the locked-volume question (layout at
// DiskIoQuestionHook): a count, then per process its id and its file names.
// It comes from outside, so the reader stays inside the byte count it was
// given whatever the count claims: what does not fit is not listed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct OpenFilesProcess {
  uint32_t processId = 0;
  // Ascending by UTF-16 code units; a name given twice is kept once.
  std::set<std::u16string> names;
};

// The processes of the block in block order.
std::vector<OpenFilesProcess> readOpenFilesBlock(const uint8_t* block, uint32_t size);

// Whether the block names at least one process (the question then offers
// the list of programs).
bool openFilesBlockHasProcesses(const uint8_t* block, uint32_t size);
