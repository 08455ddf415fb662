// Archives written into split volumes and read back from any volume, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "backup/archive/builder.h"
#include "backup/archive/record_store.h"
#include "library/endian.h"
#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/reader.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "engine/device/device_memory.h"
#include "fsnone/fs_none.h"
#include "host/win32_dir.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume.h"

using namespace volcore;
namespace fs = std::filesystem;

namespace {

// One byte becomes one UTF-16 unit, so paths and names must be ASCII.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The seed fixes the bytes, so a failure can be repeated. Bytes 0 to 4095 hold the sector number,
// 0 to 7, the next 4096 are random, and so on in turn.
std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  // Half compressible, half random, so chunks differ in size.
  for (size_t i = 0; i < n; ++i) v[i] = (i / 4096) % 2 ? static_cast<uint8_t>(gen()) : uint8_t(i / 512);
  return v;
}

// The expected bytes, which the tests compare with what the archive gives back.
struct Written {
  std::vector<uint8_t> partition;  // bytes of the imaged partition
  std::vector<uint8_t> disk;       // the whole disk
};

// Images partition sectors 64.. of a memory disk in sector mode, and the disk's
// sectors 0..63 as a disk item, into dir/img.vkz split at `limit`.
Written WriteArchive(const std::string& dir, uint64_t limit, const char* password,
                     const std::u16string& comment, bool nocache) {
  RegisterNoFSProcessor();
  Written w;
  const uint32_t sectors = 4096;  // 2 MiB
  w.disk = Pattern(size_t{sectors} * 512, 7);
  MemoryDevice device(w.disk);
  // Starts at byte 32768 and holds 4032 sectors, matching startSector and sectorCount below.
  w.partition.assign(w.disk.begin() + 64 * 512, w.disk.end());

  // Unbuffered volumes (the host folder's own choice) are written in 1024-byte
  // units; buffered ones byte by byte.
  rio_dir* cwd = get_current_dir();
  std::u16string prefix = U16(dir + "/img");
  backupmedia::MultiFileArchiveWriter* writer;
  // The two ways take the name differently: here the prefix carries the whole path, while the
  // wrapper is bound to the folder and gets only "img".
  if (nocache) {
    writer = backupmedia::CreateFileArchiveWriter(cwd, prefix.c_str(), u".vkz", nullptr, limit);
  } else {
    std::u16string folder = U16(dir + "/");
    writer = new backupmedia::MultiFileArchiveWriter(
        new backupmedia::FileSpaceWrapper(static_cast<ro_dir*>(cwd->open_dir(folder.c_str()))),
        u"img", u".vkz", nullptr, limit);
  }
  EXPECT_NE(writer, nullptr);
  std::unique_ptr<BackupImageBuilderImp> builder(CreateBackupImageBuilder(writer));
  EXPECT_NE(builder, nullptr);
  // The fatal ASSERT macros work only in functions returning void, so a failed creation is
  // recorded above and the function leaves here before using the null builder.
  if (!builder) return w;
  if (password) builder->SetPassword(password, static_cast<uint32_t>(strlen(password)));
  // The size is in bytes without a closing zero: "a comment" is nine units, so 18.
  builder->SetComments(comment.data(), static_cast<uint32_t>(comment.size() * 2));

  DiskRecord disk{};
  disk.diskIndex = 1;
  disk.lastSector = sectors - 1;
  disk.sectorsPerTrack = 63;
  disk.maxHead = 15;
  disk.sectorSize = 512;
  std::strcpy(disk.model, "MEMORY DISK");
  // Each range is a start and a count, so the two meet at sector 63 and together cover 64 sectors.
  // Using two also checks that a disk item can be built from several pieces.
  SectorRange ranges[] = {{0, 63}, {63, 1}};
  EXPECT_EQ(builder->AddDisk(disk, &device, ranges, 2, nullptr, nullptr), nullptr);

  PartitionInformation record;
  InitPartitionInfo(record);
  record.device = &device;
  record.sectorSize = 512;
  record.startSector = 64;
  record.sectorCount = sectors - 64;
  record.fsSectors = sectors - 64;
  record.kind = kFsFat16;  // stored as FAT, imaged in sector mode
  record.checked = 1;
  RestoreOptions options{};
  options.sectorMode = 1;
  std::memset(options.letters, kNoLetter, sizeof options.letters);
  // The numbers are 32 bits wide, so they are set one by one instead of with memset.
  for (uint32_t& n : options.numbers) n = kNoNumber;
  options.isPrimary = 1;
  options.type = 6;
  EXPECT_EQ(builder->AddPartition(record, options, nullptr), nullptr);
  // Comes after both items, since it completes the archive.
  EXPECT_EQ(builder->FinishArchive(), nullptr);
  return w;
}

// Opens the archive through any one of its volumes. The name is split at its last dot, so
// "img1.vkz" becomes the prefix "img1" and the extension ".vkz"; a name without a dot would make
// substr throw. If the volumes don't open, why gets ErrRead, otherwise CreateBackupImageReader
// receives the pointer.
std::unique_ptr<BackupImageReaderImp> Open(const std::string& dir, const std::string& name,
                                           const ErrorEntry** why = nullptr) {
  std::u16string prefix = U16(dir + "/" + name.substr(0, name.rfind('.')));
  std::u16string ext = U16(name.substr(name.rfind('.')));
  auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), prefix.c_str(), ext.c_str(), nullptr);
  if (!volumes) {
    if (why) *why = &ErrRead;
    return nullptr;
  }
  return std::unique_ptr<BackupImageReaderImp>(CreateBackupImageReader(volumes, why));
}

// Reads in steps of 100 sectors, which don't line up with power-of-two boundaries. The partition's
// 4032 sectors take 40 full transfers and one of 32. A failed transfer is recorded but the loop
// goes on, so the caller still gets a buffer of full size.
std::vector<uint8_t> ReadAll(simpledisk& device, uint32_t sectors) {
  std::vector<uint8_t> out(size_t{sectors} * device.sectorSize);
  for (uint32_t s = 0; s < sectors; s += 100) {
    uint32_t n = std::min(100u, sectors - s), done;
    EXPECT_TRUE(device.Transfer(kTransferRead, s, out.data() + size_t{s} * device.sectorSize, n, done));
  }
  return out;
}

// The input is 2 MiB, half of it random, so even well-compressed data exceed the 1 MiB limit and
// at least two volumes result. Both the buffered and the unbuffered writer must pass the same
// checks.
TEST(ArchiveRoundTrip, SplitArchiveReadsBackFromEveryVolume) {
  struct Case {
    uint64_t limit;
    bool nocache;
  } cases[] = {{1 << 20, false}, {1 << 20, true}};
  for (const Case& c : cases) {
    stvtest::TempDir tmp;
    Written w = WriteArchive(tmp.path(), c.limit, nullptr, u"a comment", c.nocache);
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(tmp.path())) names.push_back(e.path().filename());
    // Numbered volumes in order, the plain name (the last volume) at the end.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() > b.size() ? false : a != "img.vkz" : a < b;
    });
    // The partition is stable, so the numbered names keep their order while the plain name moves
    // to the end.
    std::stable_partition(names.begin(), names.end(), [](const std::string& n) { return n != "img.vkz"; });
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names.back(), "img.vkz");
    // k is the volume number, from 1, and k - 1 its place in the list. The loop stops before the
    // plain name, which has no number.
    for (size_t k = 1; k < names.size(); ++k) {
      EXPECT_EQ(names[k - 1], "img" + std::to_string(k) + ".vkz");
      uint64_t size = fs::file_size(tmp.file(names[k - 1]));
      // Only the numbered volumes before the last numbered one must be exactly full. With three
      // files, img1 must equal the limit and img2 may be shorter.
      if (k + 1 < names.size()) {
        EXPECT_EQ(size, c.limit);
      }
      EXPECT_LE(size, c.limit);
    }
    if (c.nocache) {
      for (const std::string& n : names) EXPECT_EQ(fs::file_size(tmp.file(n)) % 1024, 0u) << n;
    }
    // Whichever volume is chosen, the reader must find the others and give the same items and
    // bytes.
    for (const std::string& chosen : names) {
      SCOPED_TRACE(chosen);
      auto reader = Open(tmp.path(), chosen);
      ASSERT_NE(reader, nullptr);
      ASSERT_EQ(reader->GetItemCount(), 2u);
      EXPECT_TRUE(reader->IsDiskItem(0));
      EXPECT_FALSE(reader->IsDiskItem(1));
      std::unique_ptr<DiskInputStream> disk(reader->OpenDiskStream(0));
      ASSERT_NE(disk, nullptr);
      std::vector<uint8_t> head(64 * 512);
      uint32_t done;
      ASSERT_TRUE(disk->Transfer(kTransferRead, 0, head.data(), 64, done));
      EXPECT_TRUE(std::equal(head.begin(), head.end(), w.disk.begin()));
      // The disk item holds sectors 0 to 63, so 64 is the first one outside it and must fail
      // instead of returning other data.
      EXPECT_FALSE(disk->Transfer(kTransferRead, 64, head.data(), 1, done));

      PartitionInformation info;
      RestoreOptions options;
      ASSERT_EQ(reader->GetItemInfo(1, info, options), nullptr);
      EXPECT_EQ(info.kind, kFsFat16);
      EXPECT_EQ(options.sectorMode, 1);
      EXPECT_EQ(options.type, 6);
      std::unique_ptr<SafeInputStream> part(reader->OpenPartitionStream(1));
      ASSERT_NE(part, nullptr);
      // Comparing the vectors checks the length as well, so a wrong fsSectors in the stored record
      // fails here too.
      EXPECT_EQ(ReadAll(*part, info.fsSectors), w.partition);
      uint32_t size = 0;
      // Without a buffer the call only reports the stored size: 18 bytes went in and 17 are kept.
      reader->GetComments(nullptr, size);
      EXPECT_EQ(size, 17u);  // the comment's last (zero) byte is trimmed
    }
  }
}

// A locked archive opens but shows no items. A wrong try, here differing only in the case of one
// letter, must leave it locked, and the right password then unlocks the same reader.
TEST(ArchiveRoundTrip, PasswordGuardsTheItems) {
  stvtest::TempDir tmp;
  WriteArchive(tmp.path(), 0, "secret", u"x", false);
  auto reader = Open(tmp.path(), "img.vkz");
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetItemCount(), 0u);
  EXPECT_FALSE(reader->CheckPassword("secreT", 6));
  EXPECT_EQ(reader->GetItemCount(), 0u);
  EXPECT_TRUE(reader->CheckPassword("secret", 6));
  EXPECT_EQ(reader->GetItemCount(), 2u);
  // Zeroed first, because the stored comment has lost its last zero byte: "x" is kept as one byte,
  // and the zeros already here complete the unit and end the string.
  char16_t text[8] = {};
  uint32_t size = sizeof text;
  reader->GetComments(text, size);
  EXPECT_EQ(std::u16string(text), u"x");
}

}  // namespace

namespace {

// Where the parts of a single-volume archive lie in its file.
struct Layout {
  // These three lie at the end of the payload in the order store, its 32-bit length, magic.
  size_t archiveMagic, storeLength, storeStart;  // file offsets
  // Each item block starts with its own 16-bit length.
  size_t blocks;                                  // first item block
  size_t partitionTrailer, partitionTrailerLength;
};

// Finds the parts from the end of the file backwards, then follows the stored positions forwards.
// It checks nothing, so it must be given an undamaged archive in one volume.
Layout Parse(const std::vector<uint8_t>& f) {
  Layout l{};
  // The last 12 bytes start with the 64-bit payload size. With a size of 1000 the payload ends at
  // 1012, after the 12-byte header, so the magic is at 1008 and the store length at 1004.
  uint64_t lastSize = le::get64(f.data() + f.size() - 12);
  size_t payloadEnd = 12 + lastSize;
  l.archiveMagic = payloadEnd - 4;
  l.storeLength = payloadEnd - 8;
  uint32_t L = le::get32(f.data() + l.storeLength);
  // The store lies directly before its length: with the length at 1004 and L of 100, it starts at
  // 904.
  l.storeStart = l.storeLength - L;
  StoreReader archive(f.data() + l.storeStart, L);
  uint8_t v[8] = {};
  archive.Get(0, v, 8);
  // Stored positions count from the start of the payload, so the 12-byte header is added to get a
  // file offset.
  l.blocks = 12 + le::get64(v);
  // Item 1 (the partition): step over item 0's block.
  size_t second = l.blocks + le::get16(f.data() + l.blocks);
  // The block's length includes its own two bytes, so a block of 40 holds a store of 38 starting
  // two bytes in.
  StoreReader item(f.data() + second + 2, le::get16(f.data() + second) - 2);
  item.Get(0, v, 8);
  l.partitionTrailer = 12 + le::get64(v);
  // Overwrites only the first four bytes of v, which are all that get32 reads.
  item.Get(1, v, 4);
  l.partitionTrailerLength = le::get32(v);
  return l;
}

std::vector<uint8_t> LoadFile(const std::string& path) {
  const std::string whole = stvtest::read_whole(path);
  return std::vector<uint8_t>(whole.begin(), whole.end());
}

// The stream is a temporary, closed at the end of the statement, so the contents are on file
// before the next open. Truncation matters when a volume is replaced by a shorter one.
void SaveFile(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), b.size());
}

// Every sector of the partition item; false at the first failed transfer.
bool ReadsBack(BackupImageReaderImp& reader, const std::vector<uint8_t>& expected) {
  std::unique_ptr<SafeInputStream> part(reader.OpenPartitionStream(1));
  if (!part) return false;
  // lastSector is inclusive, hence the added 1 here and in the size of the last, possibly shorter,
  // transfer.
  std::vector<uint8_t> back(size_t{part->lastSector + 1} * 512);
  for (uint32_t s = 0, done; s <= part->lastSector; s += 64)
    if (!part->Transfer(kTransferRead, s, back.data() + size_t{s} * 512,
                        std::min(64u, part->lastSector + 1 - s), done))
      return false;
  return back == expected;
}

// Changes one byte per row and checks the stage at which it is noticed. The offsets come from
// Parse() and from the chunk table of the intact archive.
TEST(ArchiveDamage, EachDamageGivesItsError) {
  stvtest::TempDir tmp;
  Written w = WriteArchive(tmp.path(), 0, nullptr, u"c", false);
  const std::string path = tmp.file("img.vkz");
  const std::vector<uint8_t> original = LoadFile(path);
  const Layout l = Parse(original);
  size_t chunk0, chunk1;  // file offsets of the partition's first two chunks
  {
    // This scope closes the reader and its stream before the loop starts overwriting the file.
    auto reader = Open(tmp.path(), "img.vkz");
    ASSERT_NE(reader, nullptr);
    // Shows that the intact archive reads back, so a false result later comes from the damage.
    ASSERT_TRUE(ReadsBack(*reader, w.partition));
    std::unique_ptr<SafeInputStream> part(reader->OpenPartitionStream(1));
    // The last row damages the second chunk, so there must be one.
    ASSERT_GE(part->chunks().size(), 2u);
    chunk0 = 12 + part->chunks()[0].position;
    chunk1 = 12 + part->chunks()[1].position;
  }
  // In the order of the stages: the volumes don't open, the image reader isn't created, the
  // partition stream isn't opened, or reading its data fails.
  enum Outcome { kNoVolume, kReaderError, kNoStream, kStreamFails };
  struct Case {
    const char* what;
    // A file offset. Multi-byte numbers are little-endian, so the row at size - 6 changes a high
    // byte of the 64-bit payload size and makes it far larger than the file.
    size_t at;
    uint8_t value;  // the byte written there
    Outcome outcome;
    const ErrorEntry* error;  // for kReaderError
  } cases[] = {
      {"volume magic", 0, 0x00, kNoVolume, nullptr},
      {"volume number 0", 8, 0, kNoVolume, nullptr},
      {"end magic", original.size() - 1, 0x00, kNoVolume, nullptr},
      {"own size beyond its space", original.size() - 6, 0x40, kNoVolume, nullptr},
      {"archive magic", l.archiveMagic, 0x00, kReaderError, &ErrImageCorrupted},
      {"archive store length", l.storeLength + 3, 0x10, kReaderError, &ErrImageCorrupted},
      {"archive store record length", l.storeStart + 2, 0x7F, kReaderError, &ErrImageCorrupted},
      // The last record is the comment (id 34, "c"); id 35 is unknown to this version.
      {"archive store unknown id", l.storeLength - 4, 35, kReaderError, &ErrImageVersion},
      {"item block length", l.blocks, 0xFF, kReaderError, &ErrImageCorrupted},
      {"trailer store length 0", l.partitionTrailer, 0x00, kNoStream, nullptr},
      {"chunk table", l.partitionTrailer + l.partitionTrailerLength - 3, 0x5A, kNoStream, nullptr},
      {"chunk bitmap", chunk0, 0x7F, kStreamFails, nullptr},
      {"chunk data", chunk1 + 50, 0xA5, kStreamFails, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = original;
    ASSERT_LT(c.at, bytes.size());
    // If the byte already has the wanted value, its lowest bit is flipped instead, so every row
    // really changes the file. A 0x00 over an existing 0x00 becomes 0x01.
    bytes[c.at] = bytes[c.at] == c.value ? c.value ^ 1 : c.value;
    // Written from a fresh copy of the original, so damage from earlier rows doesn't add up.
    SaveFile(path, bytes);
    std::u16string prefix = U16(tmp.path() + "/img");
    std::unique_ptr<backupmedia::MultiFileArchiveReader> volumes(
        backupmedia::OpenArchiveReader(get_current_dir(), prefix.c_str(), u".vkz", nullptr));
    if (c.outcome == kNoVolume) {
      EXPECT_EQ(volumes, nullptr);
      continue;
    }
    ASSERT_NE(volumes, nullptr);
    const ErrorEntry* why = nullptr;
    // release() gives the volume reader away, and the test doesn't delete it afterwards, not even
    // when no image reader comes back.
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes.release(), &why));
    if (c.outcome == kReaderError) {
      EXPECT_EQ(reader, nullptr);
      EXPECT_EQ(why, c.error) << (why ? why->text : "none");
      continue;
    }
    ASSERT_NE(reader, nullptr) << (why ? why->text : "");
    // Both items are still listed, because trailers and chunks are looked at only once a stream is
    // opened or read.
    ASSERT_EQ(reader->GetItemCount(), 2u);
    std::unique_ptr<SafeInputStream> part(reader->OpenPartitionStream(1));
    if (c.outcome == kNoStream) {
      EXPECT_EQ(part, nullptr);
      continue;
    }
    EXPECT_FALSE(ReadsBack(*reader, w.partition));
  }
}

// Records the questions of the volume reader and answers no.
struct Refusing : backupmedia::NextVolumeCallback {
  // In the order asked: the volume number, then the status that led to the question.
  std::vector<std::pair<uint32_t, uint8_t>> asked;
  bool askNextVolume(uint32_t volume, uint8_t status) override {
    asked.push_back({volume, status});
    return false;
  }
};

// Both archives are written from the same input, so their volumes agree in number and contents,
// and a volume from the other one must still be recognised as foreign.
TEST(ArchiveDamage, CutForeignAndMissingVolumes) {
  stvtest::TempDir tmp, other;
  Written w = WriteArchive(tmp.path(), 1 << 20, nullptr, u"c", false);
  WriteArchive(other.path(), 1 << 20, nullptr, u"c", false);
  ASSERT_TRUE(fs::exists(tmp.file("img1.vkz")));
  // Kept in memory so that each volume can be restored after it is damaged.
  const std::vector<uint8_t> first = LoadFile(tmp.file("img1.vkz"));
  const std::vector<uint8_t> last = LoadFile(tmp.file("img.vkz"));
  std::u16string prefix = U16(tmp.path() + "/img");
  std::u16string prefix1 = U16(tmp.path() + "/img1");

  // The last volume cut short has no end block: chosen directly it is refused,
  // and from volume 1 the user is asked for the last volume (number 0).
  SaveFile(tmp.file("img.vkz"), std::vector<uint8_t>(last.begin(), last.begin() + last.size() / 2));
  EXPECT_EQ(backupmedia::OpenArchiveReader(get_current_dir(), prefix.c_str(), u".vkz", nullptr), nullptr);
  Refusing askLast;
  EXPECT_EQ(backupmedia::OpenArchiveReader(get_current_dir(), prefix1.c_str(), u".vkz", &askLast), nullptr);
  ASSERT_FALSE(askLast.asked.empty());
  EXPECT_EQ(askLast.asked[0].first, 0u);
  // Restored because the cases below open the archive through the last volume and damage only
  // volume 1.
  SaveFile(tmp.file("img.vkz"), last);

  struct Case {
    const char* what;
    std::function<void()> damage;
    uint8_t status;  // the status the callback is asked with for volume 1; 0: not asked
  } cases[] = {
      {"volume 1 of another archive",
       [&] { fs::copy_file(other.file("img1.vkz"), tmp.file("img1.vkz"), fs::copy_options::overwrite_existing); },
       backupmedia::kStatusBadVolume},
      {"volume 1 cut to its header",
       [&] { SaveFile(tmp.file("img1.vkz"), std::vector<uint8_t>(first.begin(), first.begin() + 12)); },
       0},
      {"volume 1 missing", [&] { fs::remove(tmp.file("img1.vkz")); }, status_not_found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts volume 1 back first, so each row damages an intact set, even after a row that removed
    // the file.
    SaveFile(tmp.file("img1.vkz"), first);
    c.damage();
    // Declared before the reader, which is destroyed first, so the callback outlives what may
    // still call it.
    Refusing ask;
    auto* volumes = backupmedia::OpenArchiveReader(get_current_dir(), prefix.c_str(), u".vkz", &ask);
    // Damage to volume 1 must not stop the archive from opening through the last volume; it shows
    // only when the items' data are needed.
    ASSERT_NE(volumes, nullptr);
    std::unique_ptr<BackupImageReaderImp> reader(CreateBackupImageReader(volumes));
    ASSERT_NE(reader, nullptr);
    std::unique_ptr<DiskInputStream> disk(reader->OpenDiskStream(0));
    std::vector<uint8_t> sector(512);
    uint32_t done;
    // A stream that doesn't open counts as a failed read too, since the rows may fail at either
    // point.
    bool diskReads = disk && disk->Transfer(kTransferRead, 0, sector.data(), 1, done);
    EXPECT_FALSE(diskReads);
    // Its chunks start in volume 1: a missing or foreign volume fails at the
    // preload; one cut after its header fails when the data are read.
    EXPECT_FALSE(ReadsBack(*reader, w.partition));
    if (c.status == 0) {
      EXPECT_TRUE(ask.asked.empty());  // a short volume is damage, not a missing medium
    } else {
      ASSERT_FALSE(ask.asked.empty());
      // Only the first question is compared, so repeated questions after a refusal don't matter.
      EXPECT_EQ(ask.asked[0], std::make_pair(1u, c.status));
    }
  }
}

}  // namespace
