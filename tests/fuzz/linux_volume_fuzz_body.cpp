// linux_volume_fuzz_body.cpp --- hostile ext2/ext3 and swap volumes through
// the Linux processors
#include "tests/fuzz/linux_volume_fuzz_body.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/device/device_memory.h"
#include "engine/base/error.h"
#include "ext2fs/ext2_processor.h"
#include "linuxswap/swap_processor.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume.h"

namespace linuxfuzz {

namespace {

Templates& Stored() {
  static Templates t;
  return t;
}

// The imaging output: takes every write, checks nothing of its own.
struct Sink : volcore::FSProcessor {
  uint8_t GetType() const override { return volcore::kFsNone; }
  void Open() override {}
  void Check(bool, bool, const volcore::PartitionInformation*) override {}
  void CalculateParameters(const volcore::FormatParameters&, FSProcessor*) override {}
  void CopyFrom(FSProcessor&) override {}
  void Format() override {}
  void CopyUsedSectors(FSProcessor&) override {}
};

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs one processor over the device; any error but an internal one is an
// answer the module may give a damaged volume.
bool Run(volcore::FSProcessor& p, volcore::MemoryDevice& disk) {
  const uint32_t sectors = disk.lastSector + 1;
  try {
    p.Attach(&disk, 0, 0, sectors, nullptr, nullptr, 0);
    p.Open();
    p.Check(true, false, nullptr);
    p.Check(false, false, nullptr);
    volcore::MemoryDevice out(sectors, disk.sectorSize);
    Sink sink;
    sink.Attach(&out, 0, 0, sectors, nullptr, nullptr, 0);
    p.CopyUsedSectors(sink);
    return true;
  } catch (const volcore::Error& e) {
    if (e.code() == 1) {
      // An internal error means a check is missing before some use of the
      // volume's numbers.
      std::abort();
    }
  }
  return false;
}

}  // namespace

void SetTemplates(Templates templates) { Stored() = std::move(templates); }

Templates MakeTemplates(const std::string& folder) {
  Templates t;
  struct Made {
    const char* name;
    std::vector<std::string> argv;
  };
  const Made made[] = {
      {"ext2", {"mke2fs", "-q", "-F", "-t", "ext2", "-I", "128", "-O", "none,sparse_super,filetype,large_file",
                "-b", "1024", "-g", "256", "-N", "64"}},
      {"ext3", {"mke2fs", "-q", "-F", "-t", "ext3", "-I", "128", "-O",
                "none,sparse_super,filetype,large_file,has_journal", "-b", "2048", "-J", "size=1", "-N", "64"}},
      {"swap", {"mkswap", "-L", "FUZZ"}},
  };
  for (const Made& m : made) {
    const std::string image = folder + "/" + m.name + ".img";
    stvtest::make_image(image, 2 << 20);
    std::vector<std::string> argv = m.argv;
    argv.push_back(image);
    stvtest::run_checked(argv);
    if (std::string(m.name) != "swap") {
      // A few files, a folder and a link, so that the walk has work.
      stvtest::run_checked({"debugfs", "-w", "-R", "mkdir d", image});
      stvtest::run_checked({"debugfs", "-w", "-R", "symlink d/l /d", image});
    }
    t.volumes.push_back(ReadFile(image));
  }
  return t;
}

int FuzzLinuxVolume(const uint8_t* data, size_t size) {
  const Templates& t = Stored();
  if (size == 0 || t.volumes.empty()) return 0;
  const size_t pick = (data[0] & 0x7F) % t.volumes.size();
  const uint32_t sectorSize = (data[0] & 0x80) ? 2048 : 512;
  std::vector<uint8_t> bytes = t.volumes[pick];
  for (size_t i = 1; i + 4 <= size; i += 4) {
    const uint32_t offset = data[i] | (uint32_t{data[i + 1]} << 8) | (uint32_t{data[i + 2]} << 16);
    bytes[offset % bytes.size()] ^= data[i + 3];
  }
  volcore::MemoryDevice disk(bytes, sectorSize);
  volcore::Ext2fsProcessor ext2;
  volcore::Ext3fsProcessor ext3;
  volcore::LinuxSwapProcessor swap;
  int imaged = 0;
  for (volcore::FSProcessor* p : {static_cast<volcore::FSProcessor*>(&ext2),
                                  static_cast<volcore::FSProcessor*>(&ext3),
                                  static_cast<volcore::FSProcessor*>(&swap)})
    imaged += Run(*p, disk);
  // Nothing of the source was written.
  if (disk.bytes() != bytes) std::abort();
  return imaged;
}

}  // namespace linuxfuzz

namespace stvfuzz {

// The target's form for libFuzzer and the corpus replay: the templates are
// made once per process.
void FuzzLinuxVolume(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    stvtest::TempDir dir;
    linuxfuzz::SetTemplates(linuxfuzz::MakeTemplates(dir.path()));
    return true;
  }();
  (void)ready;
  linuxfuzz::FuzzLinuxVolume(data, size);
}

}  // namespace stvfuzz
