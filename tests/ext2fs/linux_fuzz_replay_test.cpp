// Replays random damage of mke2fs and mkswap volumes through the Linux
// modules' fuzz body, so every build (also without clang) runs it under the
// sanitizers.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "tests/fuzz/linux_volume_fuzz_body.h"
#include "tests/support/temp_dir.h"

TEST(LinuxVolumeFuzz, DamagedVolumesNeverCrashOrWrite) {
  stvtest::TempDir dir;
  linuxfuzz::Templates templates = linuxfuzz::MakeTemplates(dir.path());
  ASSERT_EQ(templates.volumes.size(), 3u);
  linuxfuzz::SetTemplates(templates);
  // Each template, undamaged, is imaged by exactly its own processor; 1 KiB
  // blocks (the ext2 template) do not fit 2048-byte sectors.
  const std::pair<uint8_t, int> undamaged[] = {{0, 1}, {1, 1}, {2, 1}, {0x80, 0}, {0x81, 1}, {0x82, 1}};
  for (auto [pick, imaged] : undamaged) EXPECT_EQ(linuxfuzz::FuzzLinuxVolume(&pick, 1), imaged) << int(pick);
  std::mt19937 gen(20261214);
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> input;
    input.push_back(static_cast<uint8_t>(gen()));
    // Damage mostly in the first 64 KiB (superblock, descriptors, bitmaps, inode tables, directories).
    const int flips = 1 + static_cast<int>(gen() % 6);
    for (int f = 0; f < flips; ++f) {
      const uint32_t offset = gen() % 4 ? gen() % (64 << 10) : gen() % (2 << 20);
      input.push_back(static_cast<uint8_t>(offset));
      input.push_back(static_cast<uint8_t>(offset >> 8));
      input.push_back(static_cast<uint8_t>(offset >> 16));
      input.push_back(static_cast<uint8_t>(1u << (gen() % 8)));
    }
    linuxfuzz::FuzzLinuxVolume(input.data(), input.size());
  }
}
