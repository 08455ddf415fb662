// command_extensions.h --- the operations that commands hand to the edit and imaging modules
//
// Partition edits (begin, parameters, commit, disk copy), archive computers
// and the image command live in their own modules; the command interface
// reaches them through this table, which those modules fill at start-up
// (tests fill it with doubles). An empty entry answers the status the
// command would give when nothing can be done.
#pragma once

#include <cstdint>

namespace volcore {

class holder;

struct CommandExtensions {
  // Commands 7, 8, 9: kind 2 modify, 1 copy, 0 create.
  void (*beginEdit)(uint8_t kind) = nullptr;
  // Commands 52 to 71 (makes sure an edit of the current partition is open,
  // stores the value, places the edit again). False when no edit took the
  // value; a value that the placement refused was still taken.
  bool (*editParameter)(uint8_t code, uintptr_t arg) = nullptr;
  // Command 11 and every commit before a new edit or an apply.
  void (*commitEdit)() = nullptr;
  // A property command (2, 34, 37, 39, 46, 50) on the partition being edited.
  void (*editProperty)(uint8_t code, uintptr_t arg) = nullptr;
  // Command 10 on the partition being edited: drops the edit.
  void (*dropEdit)() = nullptr;
  // Command 28: copy the disk with this number onto the current disk.
  void (*copyDisk)(uint32_t sourceDiskNumber) = nullptr;
  // Command 41: the archive's disks as a new computer; null on failure.
  class da_computer* (*openArchiveComputer)(uintptr_t reader) = nullptr;
  // Command 77 with a non-null executor.
  void (*executePendingOperations)(uintptr_t executor) = nullptr;
  // Command 79 on: the summary of the marked images.
  void (*buildImageSummary)() = nullptr;
};

CommandExtensions& commandExtensions();

}  // namespace volcore
