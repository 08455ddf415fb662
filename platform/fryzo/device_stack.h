// device_stack.h --- the block devices the kernel stacks over a drive's bytes
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "platform/fryzo/state.h"

namespace fryzo {

// How a device lies over the one below it.
enum class Stacking { Partition, Loop, Holder };

// A block device of the host over some of a drive's bytes.
struct StackedDevice {
  ShownBytes shown;  // the device, and the drive's bytes it shows
  Stacking kind = Stacking::Partition;
  int parent = -1;   // the index of the device it lies over; -1: the drive
  // It has partitions of its own: their claims hold it (a mount of the
  // whole device refuses them), and its own claim would be refused for a
  // partition of it that another program holds.
  bool partitioned = false;

  bool drive_partition() const { return kind == Stacking::Partition && parent < 0; }
};

// One walk of what the kernel shows over the drive's bytes, the drive's own
// device not among them:
// - the partitions of the drive's device, in its table or not;
// - the loop devices over the drive's file, over the drive's device or over
//   any device found here (a partition, a partition node the table lost,
//   another loop, ...), at any offset and size limit, with their partitions;
// - the holders the kernel names for any of them (device-mapper, md), each
//   taken to show every byte of what it holds, with their partitions and
//   the loops over them.
// A loop is over a device when the kernel names its backing file as it
// names the device's node (or the drive's file), and the loop driver's own
// record of the backing file is that device (or file); a loop whose record
// cannot be read is taken to be over it. Its name alone is never looked up:
// it may lead into a file system that does not answer.
std::vector<StackedDevice> stacked_devices(const Drive& d);

// Those that show any of the drive's bytes [first_byte, first_byte + bytes).
// `to_claim`: of a partitioned device, its partitions among them stand for it.
std::vector<ShownBytes> stacked_over(const std::vector<StackedDevice>& stack, uint64_t first_byte, uint64_t bytes,
                                     bool to_claim);

}  // namespace fryzo
