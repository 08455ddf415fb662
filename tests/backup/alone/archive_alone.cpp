// archive_alone.cpp --- writes a split, password-protected archive of a disk and
// reads it back, linked against the archive library alone
//
// Exit 0 when every sector reads back as written. The test beside it also
// checks that the program needs no toolkit library.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backup/archive/builder.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "host/win32_dir.h"

using namespace volcore;

namespace {

// A disk held in memory: the sector-device interface is all the archive needs.
class BytesDisk : public simpledisk {
 public:
  // Keeps a reference, so the vector must outlive the device; main declares them in that order.
  explicit BytesDisk(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  // All or nothing: done stays 0 unless the whole range was copied. A range past the end or an
  // unknown op is refused before any byte moves.
  bool Transfer(uint8_t op, uint32_t start, void* buffer, uint32_t count, uint32_t& done) override {
    done = 0;
    // Widened before multiplying, so the byte offset isn't computed in 32 bits where size_t is
    // larger.
    const size_t at = size_t{start} * sectorSize, n = size_t{count} * sectorSize;
    if (at + n > bytes_.size()) return false;
    if (op == kTransferRead) std::memcpy(buffer, bytes_.data() + at, n);
    else if (op == kTransferWrite) std::memcpy(bytes_.data() + at, buffer, n);
    else return false;
    done = count;
    return true;
  }

 private:
  std::vector<uint8_t>& bytes_;
};

// Turns each byte into one UTF-16 unit, which is right only for ASCII paths.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

int Fail(const char* what) {
  std::fprintf(stderr, "archive_alone: %s\n", what);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Fail("usage: archive_alone <empty folder>");
  // Makes 1 MiB of data. The noise below fills 42 of its 128 blocks of 8 KiB, about 336 KiB, which
  // hardly compresses and so exceeds the 256 KiB volume limit and forces a split.
  const uint32_t sectors = 2048;
  std::vector<uint8_t> disk(size_t{sectors} * 512);
  // Text-like runs and a stretch of noise, so chunks compress differently.
  uint32_t x = 12345;
  for (size_t i = 0; i < disk.size(); ++i) {
    // Unsigned arithmetic wraps, so the sequence is the same on every run.
    x = x * 1103515245 + 12345;
    disk[i] = (i / 8192) % 3 == 2 ? static_cast<uint8_t>(x >> 16) : static_cast<uint8_t>('a' + i % 26);
  }
  BytesDisk device(disk);
  const std::u16string prefix = U16(std::string(argv[1]) + "/disk");
  // An array, not a pointer, so sizeof minus 1 gives the five characters without the closing zero.
  const char password[] = "alone";

  auto* writer = backupmedia::CreateFileArchiveWriter(get_current_dir(), prefix.c_str(), u".vkz", nullptr,
                                                      256 * 1024);
  if (!writer) return Fail("no archive writer");
  std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
  if (!builder) return Fail("no builder");
  builder->SetPassword(password, sizeof password - 1);
  DiskRecord record{};
  record.diskIndex = 1;
  // The last sector is inclusive, 2047 here, while the range below gives a start and a count.
  record.lastSector = sectors - 1;
  record.sectorsPerTrack = 63;
  record.maxHead = 15;
  record.sectorSize = 512;
  std::strcpy(record.model, "BYTES");
  SectorRange ranges[] = {{0, sectors}};
  // The builder calls return an error entry, so a non-null result is the failure.
  if (builder->AddDisk(record, &device, ranges, 1, nullptr, nullptr)) return Fail("AddDisk failed");
  if (builder->FinishArchive()) return Fail("FinishArchive failed");
  // The builder is destroyed before reading starts, so the check depends on the volumes it wrote
  // and not on its state.
  builder.reset();

  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), prefix.c_str(), u".vkz", nullptr);
  if (!volumes) return Fail("the archive does not open");
  const ErrorEntry* why = nullptr;
  std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes, &why));
  if (!reader) return Fail(ErrorText(why));
  // The wrong password is tried first on the same reader, which must refuse it and still accept
  // the right one afterwards.
  if (reader->CheckPassword("wrong", 5)) return Fail("a wrong password opens the archive");
  if (!reader->CheckPassword(password, sizeof password - 1)) return Fail("the password does not open it");
  if (reader->GetItemCount() != 1 || !reader->IsDiskItem(0)) return Fail("not one disk item");
  std::unique_ptr<DiskInputStream> stream(reader->OpenDiskStream(0));
  if (!stream) return Fail("the disk stream does not open");
  std::vector<uint8_t> back(disk.size());
  // 2048 sectors divide evenly into 16 transfers of 128, so no shorter last read is needed.
  // Changing the sector count to a non-multiple would need one.
  for (uint32_t s = 0; s < sectors; s += 128) {
    uint32_t done = 0;
    if (!stream->Transfer(kTransferRead, s, back.data() + size_t{s} * 512, 128, done)) return Fail("read failed");
  }
  if (back != disk) return Fail("the sectors read back differ");
  std::puts("archive_alone: written and read back");
  return 0;
}
