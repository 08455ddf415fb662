// MBR layouts through sfdisk, and whole disks in one call.
#include "tests/support/disk_image.h"

#include <cstdio>
#include <cstdlib>

namespace stvtest {
namespace {

// sfdisk names a partition of "x" as "x5", and of "x1" as "x1p5".
std::string partition_name(const std::string& image, int number) {
  bool digit = !image.empty() && image.back() >= '0' && image.back() <= '9';
  return image + (digit ? "p" : "") + std::to_string(number);
}

// An explicit type wins, and a partition without a file system falls back to 0x83. The FAT16
// choice depends on the size in sectors: 65535 gives 0x04, 65536 gives 0x06, and a size of 0, left
// for sfdisk to choose, also gives 0x06.
uint8_t default_type(const PartitionSpec& p) {
  if (p.type) return p.type;
  if (!p.fs) return 0x83;
  switch (p.fs->kind) {
    case FsKind::Fat12: return 0x01;
    case FsKind::Fat16: return p.size && p.size < 65536 ? 0x04 : 0x06;
    case FsKind::Fat32: return 0x0B;
    case FsKind::Ntfs: return 0x07;
    case FsKind::Swap: return 0x82;
    default: return 0x83;
  }
}

// No "0x" prefix: the label id adds its own, while the type goes into the script bare.
std::string hex(uint64_t value) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(value));
  return buf;
}

// Value of "key=" in a dump line, or empty.
std::string field(const std::string& line, const std::string& key) {
  size_t pos = line.find(key + "=");
  if (pos == std::string::npos) return "";
  pos += key.size() + 1;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  size_t end = line.find(',', pos);
  return line.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

// A final newline adds no empty last line, but blank lines in between are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// The reference points into `partitions`, so it lasts only until that vector changes. An unknown
// number throws rather than returning a default.
const Partition& DiskImage::partition(int number) const {
  for (const Partition& p : partitions)
    if (p.number == number) return p;
  throw FixtureError(path + " has no partition " + std::to_string(number));
}

// The table counts in sectors and a Volume in bytes: a start of 2048 with 512-byte sectors becomes
// 1048576.
Volume DiskImage::volume(int number) const {
  const Partition& p = partition(number);
  return Volume{path, p.start * sector_size, p.size * sector_size, sector_size};
}

DiskImage write_table(const std::string& image, const std::vector<PartitionSpec>& parts, uint32_t label_id) {
  std::string script = "label: dos\nunit: sectors\n";
  if (label_id) script += "label-id: 0x" + hex(label_id) + "\n";
  script += "\n";
  int number = 0;
  for (const PartitionSpec& p : parts) {
    // Number 0 means one more than the previous entry, so 1, 5, 0 become 1, 5, 6. make_disk
    // repeats this rule and must stay in step with it.
    number = p.number ? p.number : number + 1;
    std::string line = partition_name(image, number) + " : ";
    // A start or size of 0 is left out, and sfdisk picks the value.
    if (p.start) line += "start=" + std::to_string(p.start) + ", ";
    if (p.size) line += "size=" + std::to_string(p.size) + ", ";
    line += "type=" + hex(default_type(p));
    if (p.bootable) line += ", bootable";
    script += line + "\n";
  }
  // Never wipe signatures: relaying a table must keep the file systems behind it.
  run_checked({"sfdisk", "-q", "--no-reread", "--no-tell-kernel", "--wipe", "never", "--wipe-partitions", "never",
               image},
              {.input = script});
  // Read back, so the result holds the starts and sizes sfdisk really chose.
  return read_table(image);
}

DiskImage read_table(const std::string& image) {
  DiskImage disk;
  disk.path = image;
  disk.bytes = file_size(image);
  RunResult r = run_checked({"sfdisk", "-d", image});
  for (const std::string& line : lines_of(r.out)) {
    if (line.compare(0, 12, "sector-size:") == 0) {
      disk.sector_size = static_cast<uint32_t>(std::strtoul(line.c_str() + 12, nullptr, 10));
      continue;
    }
    // Header lines such as "label: dos" have no space before the colon, so only partition lines
    // pass.
    size_t colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    // The number is the run of digits just before the colon: "x1p5 : " gives 5, as the "p" stops
    // the walk.
    size_t digits = colon;
    while (digits > 0 && line[digits - 1] >= '0' && line[digits - 1] <= '9') --digits;
    Partition p;
    p.number = std::atoi(line.substr(digits, colon - digits).c_str());
    p.start = std::strtoull(field(line, "start").c_str(), nullptr, 10);
    p.size = std::strtoull(field(line, "size").c_str(), nullptr, 10);
    p.type = static_cast<uint8_t>(std::strtoul(field(line, "type").c_str(), nullptr, 16));
    p.bootable = line.find("bootable") != std::string::npos;
    disk.partitions.push_back(p);
  }
  return disk;
}

// Normalising drops the device line and the image's name, so dumps of equal tables in differently
// named images can be compared.
std::string sfdisk_dump(const std::string& image, bool normalised) {
  std::string text = run_checked({"sfdisk", "-d", image}).out;
  if (!normalised) return text;
  std::string out;
  for (std::string line : lines_of(text)) {
    if (line.compare(0, 7, "device:") == 0) continue;
    if (line.compare(0, image.size(), image) == 0) {
      line = "disk" + line.substr(image.size());
      // "x1p5" has become "diskp5" here; without its "p" it matches the "disk5" made from "x5".
      if (line.size() > 4 && line[4] == 'p') line.erase(4, 1);
    }
    out += line + "\n";
  }
  return out;
}

// The table comes before the file systems, because each volume's place is taken from the table as
// read back. Partitions without `fs` stay unformatted.
DiskImage make_disk(const std::string& image, uint64_t bytes, const std::vector<PartitionSpec>& parts,
                    uint32_t label_id) {
  make_image(image, bytes);
  DiskImage disk = write_table(image, parts, label_id);
  int number = 0;
  for (const PartitionSpec& p : parts) {
    number = p.number ? p.number : number + 1;
    if (p.fs) make_fs(disk.volume(number), *p.fs);
  }
  return disk;
}

}  // namespace stvtest
