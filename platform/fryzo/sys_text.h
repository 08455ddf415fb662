// sys_text.h --- reading the values of /sys and the names /proc gives
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fryzo {

// The first line of a /sys file, without its newline; empty when it cannot be read.
std::string read_sys(const std::string& path);

// What follows the last slash of a path ("sda" of "/dev/sda").
std::string base_name(const std::string& path);

// A device number written "major:minor" (/sys/block/X/dev, a mount table);
// false when the text is not one.
bool parse_devno(const std::string& text, dev_t* number);

// A block device's folder in /sys ("/sys/dev/block/MAJOR:MINOR").
std::string sys_block_folder(dev_t device);

// A partition of a block device as /sys shows it, where it lies in bytes.
struct SysPartition {
  dev_t device = 0;
  uint64_t first_byte = 0;
  uint64_t bytes = 0;
};
// The partitions the kernel shows of the block device whose /sys folder is
// `folder`: its subfolders that hold a "partition" file.
std::vector<SysPartition> sys_partitions(const std::string& folder);

// What tells apart the devices a number has named over time: the disk's
// sequence number (a new one for each disk the kernel makes, and for each
// file a loop device is set up over) and, of a partition, where it lies on
// it. Empty parts where /sys does not know the device.
std::string device_identity(dev_t device);

// The node of a block device under /dev, as the kernel names it in the
// device's uevent (DEVNAME); empty when /sys does not know the device.
std::string device_node(dev_t device);

// The text of a link: for /proc/PID/fd/N the name the kernel keeps for the
// open file, made without asking its file system. Empty when it cannot be read.
std::string link_text(const std::string& path);

}  // namespace fryzo
