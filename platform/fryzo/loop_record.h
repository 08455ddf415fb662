// loop_record.h --- what the kernel shows of a loop device: its settings in
// /sys, and what the loop driver recorded of its backing file
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fryzo {

// A loop device as /sys shows it (a name of /sys/block: "loop3").
struct LoopInfo {
  std::string name;
  dev_t device = 0;
  std::string backing;  // the backing file's name, as the kernel gives it
  uint64_t offset = 0;
  uint64_t bytes = 0;   // what the loop shows, its size limit applied
};
// False when the name is no loop device set up over a file.
bool loop_info(const std::string& name, LoopInfo* info);
// Every loop device set up over a file.
std::vector<LoopInfo> set_up_loops();

// What the loop driver recorded of a loop device's backing file, asked of
// the device itself (LOOP_GET_STATUS64). It costs the backing file system
// one attribute read.
struct LoopBacking {
  dev_t file_dev = 0;
  ino_t file_ino = 0;
  dev_t file_rdev = 0;  // not 0: the backing file is a device
  uint64_t offset = 0;
};
std::optional<LoopBacking> loop_backing(int fd);
std::optional<LoopBacking> loop_backing_of(dev_t device);

}  // namespace fryzo
