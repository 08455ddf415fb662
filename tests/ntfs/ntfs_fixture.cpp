// Helpers of the NTFS tests.
#include "tests/ntfs/ntfs_fixture.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "library/endian.h"
#include "tests/support/run.h"

namespace ntfstest {

using stvtest::FixtureError;

// Carries NTFS test volumes between image files, which the external tools read, and in-memory
// devices, which the engine works on. The two copies are not connected: a test loads an image,
// lets the engine change the device, and has to save it before a tool can see the change. The
// helpers that run ntfs-3g tools work on the path a VolumeFile gives them, and only FillByMount
// commits that file back. Broken input or a failing tool ends in a FixtureError, so callers need
// not check results.
volcore::MemoryDevice LoadDevice(const std::string& image) {
  // The buffer gets the file's full size first, so a short read leaves the stream in a failed
  // state and the check below throws.
  std::vector<uint8_t> bytes(stvtest::file_size(image));
  std::ifstream in(image, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) throw FixtureError("cannot read " + image);
  return volcore::MemoryDevice(std::move(bytes));
}

void SaveDevice(const volcore::MemoryDevice& device, const std::string& image) {
  std::ofstream out(image, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(device.bytes().data()),
            static_cast<std::streamsize>(device.bytes().size()));
  if (!out) throw FixtureError("cannot write " + image);
}

// The record keeps only the address of `device`, so the device must outlive it. Start and size are
// narrowed to 32-bit sector numbers.
volcore::PartitionInformation Record(volcore::simpledisk& device, const stvtest::Partition& partition) {
  volcore::PartitionInformation r;
  volcore::InitPartitionInfo(r);
  r.device = &device;
  r.sectorSize = 512;
  r.startSector = static_cast<uint32_t>(partition.start);
  r.sectorCount = static_cast<uint32_t>(partition.size);
  r.kind = volcore::kFsNtfs;
  return r;
}

// Replays the record stream of the saved image: a zero byte announces a gap of free clusters, a
// one byte the data of one used cluster.
std::vector<bool> NtfscloneUsedClusters(const stvtest::Volume& volume) {
  stvtest::VolumeFile file(volume);
  const std::string out = file.path() + ".clone";
  stvtest::run_checked({"ntfsclone", "--save-image", "--force", "-O", out, file.path()});
  std::string image = stvtest::read_bytes(out, 0, stvtest::file_size(out));
  // The image is in memory by now, and removing the file here keeps it from staying behind when a
  // check below throws.
  std::remove(out.c_str());
  // Header: magic, version, cluster size, device size, clusters, in use, data offset.
  if (image.size() < 56 || image.compare(0, 16, std::string("\0ntfsclone-image", 16)) != 0)
    throw FixtureError("ntfsclone wrote no image header");
  const uint8_t* h = reinterpret_cast<const uint8_t*>(image.data());
  // The header is packed: after 16 bytes of magic and 2 of version, the cluster size sits at 18,
  // the cluster count at 30 and the data offset at 46. Hence the reads by byte offset; the size
  // check above keeps them inside the image.
  const uint32_t clusterSize = le::get32(h + 18);
  const uint64_t clusters = le::get64(h + 30);
  const uint32_t dataOffset = le::get32(h + 46);
  // Every cluster starts as free, so those after the last record stay free without a record of
  // their own.
  std::vector<bool> used(clusters, false);
  size_t pos = dataOffset;
  uint64_t cluster = 0;
  while (pos < image.size() && cluster < clusters) {
    const uint8_t cmd = h[pos++];
    if (cmd == 0) {
      // A gap only moves the position: with `cluster` at 2 and a count of 5, clusters 2 to 6 stay
      // false and the next record is for 7.
      cluster += le::get64(h + pos);
      pos += 8;
    } else if (cmd == 1) {
      // The data itself is skipped unread; that the record exists is enough. The loop condition
      // keeps the index in range.
      used[cluster++] = true;
      pos += clusterSize;
    } else {
      throw FixtureError("ntfsclone image: unknown record " + std::to_string(cmd));
    }
  }
  return used;
}

// Callers compare two of these texts for equality, so the path of the temporary file is not added
// to them.
std::string TreeListing(const stvtest::Volume& volume) {
  stvtest::VolumeFile file(volume);
  auto ls = stvtest::run_checked({"ntfsls", "-f", "-R", "-p", "/", file.path()});
  std::ostringstream text;
  text << ls.out;
  // Contents of the listed names that ntfscat can read as files: all of
  // the root's, and the first few of each folder (one ntfscat each is slow).
  std::istringstream lines(ls.out);
  std::string line, folder = "/";
  int inFolder = 0;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // A line ending in a colon is a folder heading. "/links:" becomes "/links/", while "/:"
    // already ends in a slash once the colon is gone.
    if (line.back() == ':') {
      folder = line.substr(0, line.size() - 1);
      if (folder.empty() || folder.back() != '/') folder += '/';
      inFolder = 0;
      continue;
    }
    // The root is tested first, so its names are not counted. Elsewhere the fifth and later names
    // still stand in the listing above, but without contents.
    if (folder != "/" && ++inFolder > 4) continue;
    // Names of folders come through here too. ntfscat fails on them, which is why this is not
    // run_checked and a failure just adds nothing.
    auto cat = stvtest::run({"ntfscat", "-f", file.path(), folder + line});
    if (cat.ok()) text << "== " << folder << line << "\n" << cat.out << "\n";
  }
  return text.str();
}

stvtest::DiskImage MakeNtfsDisk(const std::string& image, uint64_t imageBytes, uint64_t start,
                                uint64_t partitionSectors, uint32_t clusterBytes,
                                const stvtest::Tree& files, const std::string& label) {
  stvtest::FsSpec spec{.kind = stvtest::FsKind::Ntfs, .label = label, .cluster_size = clusterBytes};
  spec.files = files;
  // There is a single partition, so the tests reach it as partition(1) or volume(1).
  return stvtest::make_disk(image, imageBytes,
                            {{.start = start, .size = partitionSectors, .fs = spec}});
}

// A std::exception from `fill` is held back until the volume is unmounted, so that it leaves no
// mount behind. The volume is written back only if both filling and unmounting worked.
void FillByMount(const stvtest::Volume& volume, const std::function<void(const std::string&)>& fill) {
  namespace fs = std::filesystem;
  stvtest::VolumeFile file(volume);
  const std::string mnt = file.path() + ".mnt";
  fs::create_directory(mnt);
  auto m = stvtest::run({"ntfs-3g", "-o", "streams_interface=windows", file.path(), mnt});
  if (!m.ok()) {
    fs::remove(mnt);
    throw FixtureError("ntfs-3g mount failed:\n" + m.output());
  }
  std::string failure;
  try {
    fill(mnt);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  auto u = stvtest::run({"umount", mnt});
  // The second attempt replaces the first result, so the error text below is that of fusermount.
  if (!u.ok()) u = stvtest::run({"fusermount", "-u", mnt});
  // With an error code the removal cannot throw and hide the more useful errors reported next.
  std::error_code ec;
  fs::remove(mnt, ec);
  if (!failure.empty()) throw FixtureError("filling through the mount failed: " + failure);
  if (!u.ok()) throw FixtureError("cannot unmount " + mnt + ":\n" + u.output());
  // This has to follow the unmount, since ntfs-3g may still hold unwritten changes before it.
  file.commit();
}

namespace {

void Write(const std::string& path, const std::string& data, std::ios::openmode mode = std::ios::trunc) {
  std::ofstream out(path, std::ios::binary | mode);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing flushes the buffer, so a write error that shows up only then is still caught below.
  out.close();
  if (!out) throw FixtureError("cannot write " + path);
}

// The bytes depend on the seed alone, so runs are repeatable, and different seeds make exchanged
// clusters visible.
std::string Pattern(size_t bytes, uint32_t seed) {
  std::string s(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 23 are taken because the lowest bits of such a generator repeat after a short
    // period.
    s[i] = static_cast<char>(seed >> 16);
  }
  return s;
}

}  // namespace

void FillRich(const std::string& mnt) {
  namespace fs = std::filesystem;
  Write(mnt + "/readme.txt", "hello NTFS\n");
  Write(mnt + "/linked.bin", Pattern(3000, 1));
  fs::create_directory(mnt + "/links");
  // Enough names on one file to overflow its record into an attribute list.
  for (int i = 0; i < 12; ++i)
    fs::create_hard_link(mnt + "/linked.bin", mnt + "/links/another_rather_long_link_name_" + std::to_string(i));
  Write(mnt + "/streams.txt", "main data");
  Write(mnt + "/streams.txt:extra", Pattern(5000, 2));
  {
    std::ofstream sparse(mnt + "/sparse.bin", std::ios::binary);
    // Seeking 3 MiB ahead before the first write leaves a hole; only the last four bytes hold
    // data.
    sparse.seekp(3 << 20);
    sparse.write("tail", 4);
  }
  // Alternating appends leave both files in many pieces.
  for (int i = 0; i < 24; ++i) {
    // Seeds 100 to 123 and 200 to 223 do not overlap, so each 4096-byte piece has its own seed.
    Write(mnt + "/frag_a.bin", Pattern(4096, 100 + i), std::ios::app);
    Write(mnt + "/frag_b.bin", Pattern(4096, 200 + i), std::ios::app);
  }
  fs::create_directory(mnt + "/many");
  // These 60 files and the six in the root make up the minimum file count the image test expects.
  for (int i = 0; i < 60; ++i)
    Write(mnt + "/many/entry_with_a_long_name_" + std::to_string(i) + ".txt", std::to_string(i));
}

}  // namespace ntfstest
