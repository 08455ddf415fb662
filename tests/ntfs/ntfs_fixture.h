// Helpers of the NTFS tests: image files as engine devices, partition records,
// and the used-cluster set that ntfsclone computes on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/device/device_memory.h"
#include "generic/partition_info.h"
#include "tests/support/disk_image.h"

namespace ntfstest {

// The whole image file as a memory device, and back.
volcore::MemoryDevice LoadDevice(const std::string& image);
void SaveDevice(const volcore::MemoryDevice& device, const std::string& image);

// A record of `partition` on `device`, as the engine would hand it to the
// operation runner (kind NTFS, no detection).
volcore::PartitionInformation Record(volcore::simpledisk& device, const stvtest::Partition& partition);

// Clusters in use as ntfsclone sees them (it walks the MFT itself): one flag
// per cluster of the volume. Throws FixtureError when ntfsclone fails.
std::vector<bool> NtfscloneUsedClusters(const stvtest::Volume& volume);

// `ntfsls -R` of the volume (names with their paths) and each file's contents
// by ntfscat, as one comparable text.
std::string TreeListing(const stvtest::Volume& volume);

// One NTFS partition of `partitionSectors` sectors from sector `start` of an
// image of `imageBytes`, made by mkntfs with `clusterBytes` and filled with
// `files`.
stvtest::DiskImage MakeNtfsDisk(const std::string& image, uint64_t imageBytes, uint64_t start,
                                uint64_t partitionSectors, uint32_t clusterBytes,
                                const stvtest::Tree& files, const std::string& label = "");

// Mounts the volume with ntfs-3g (named streams as "file:stream"), runs
// `fill` on the mount folder, unmounts and writes the volume back. Throws
// FixtureError when the mount fails.
void FillByMount(const stvtest::Volume& volume, const std::function<void(const std::string&)>& fill);

// Fills a mounted volume with what the checks must meet: hard links (enough
// on one file to need an attribute list), a named stream, a sparse file,
// two interleaved (fragmented) files and a folder of many entries.
void FillRich(const std::string& mount);

}  // namespace ntfstest
