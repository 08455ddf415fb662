// open_files_block.cpp --- reading the open-files block within its bounds
#include "app/texts/open_files_block.h"

#include "library/endian.h"

std::vector<OpenFilesProcess> readOpenFilesBlock(const uint8_t* block, uint32_t size) {
  std::vector<OpenFilesProcess> processes;
  if (block == nullptr || size < 4) return processes;
  const uint32_t count = le::get32(block);
  uint32_t at = 4;
  for (uint32_t i = 0; i < count && size - at >= 4; ++i) {
    OpenFilesProcess process;
    process.processId = le::get32(block + at);
    at += 4;
    // Names until an empty one; a name cut by the end of the block is dropped.
    for (;;) {
      std::u16string name;
      bool ended = false;
      while (size - at >= 2) {
        const char16_t unit = static_cast<char16_t>(le::get16(block + at));
        at += 2;
        if (unit == 0) {
          ended = true;
          break;
        }
        name.push_back(unit);
      }
      if (!ended || name.empty()) break;
      process.names.insert(std::move(name));
    }
    processes.push_back(std::move(process));
  }
  return processes;
}

bool openFilesBlockHasProcesses(const uint8_t* block, uint32_t size) {
  return block != nullptr && size >= 4 && le::get32(block) != 0;
}
