// The fuzz targets' bodies: each is linked into its own libFuzzer program
// (clang) and replayed over its stored corpus by the normal suite (any compiler).
#pragma once

#include <cstddef>
#include <cstdint>

namespace stvfuzz {

using FuzzBody = void (*)(const uint8_t* data, size_t size);

// Each body: its input form and oracle are described at its definition.
void FuzzArchiveReader(const uint8_t* data, size_t size);
void FuzzVolumeFiles(const uint8_t* data, size_t size);
void FuzzRestore(const uint8_t* data, size_t size);
void FuzzFatVolume(const uint8_t* data, size_t size);
void FuzzNtfsVolume(const uint8_t* data, size_t size);
void FuzzReiserVolume(const uint8_t* data, size_t size);
// ext2/ext3 and swap volumes (tests/fuzz/linux_volume_fuzz_body.h).
void FuzzLinuxVolume(const uint8_t* data, size_t size);

struct FuzzTarget {
  const char* name;  // also the corpus folder's name
  FuzzBody body;
};
inline constexpr FuzzTarget kFuzzTargets[] = {
    {"archive_reader", FuzzArchiveReader}, {"volume_files", FuzzVolumeFiles},
    {"restore", FuzzRestore},              {"fat_volume", FuzzFatVolume},
    {"ntfs_volume", FuzzNtfsVolume},       {"reiserfs_volume", FuzzReiserVolume},
    {"linux_volume", FuzzLinuxVolume},
};

}  // namespace stvfuzz
