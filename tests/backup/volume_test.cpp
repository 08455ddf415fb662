// Volume files: sizes, names, end blocks, next-volume questions, and reading them back.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/archive/file_space_wrapper.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "host/win32_dir.h"
#include "library/endian.h"
#include "tests/support/file_flushes.h"
#include "tests/support/private_mounts.h"
#include "tests/support/quota_drive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume.h"

using namespace backupmedia;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes archives split over volume files into temporary folders and reads them back, checking
// sizes, names, end blocks and the questions put to the callback. Writer and Reader build the two
// ends; WriteAll and ReadStream run them whole. A volume is a 12-byte header and payload; the last
// one takes the plain name and ends with 8 bytes of size per volume and a 4-byte magic. A writer
// destroyed before it has finished removes its volumes, so tests of failures end its life first
// and then look at the folder.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

Bytes Load(const std::string& path) {
  const std::string whole = stvtest::read_whole(path);
  return Bytes(whole.begin(), whole.end());
}

void Save(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(b.data()), b.size());
}

Bytes Data(size_t n) {
  Bytes b(n);
  // The pattern repeats after 256 bytes and not after the 88 that a 100-byte volume holds, so
  // volumes that are swapped or missing show up in a comparison.
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 13 + 5);
  return b;
}

// Records every question and answers from a script (true once it runs out, or `rest`).
struct RecordingCallback : NextVolumeCallback {
  std::vector<std::pair<uint32_t, uint8_t>> asked;
  std::vector<bool> answers;
  bool rest = true;
  bool askNextVolume(uint32_t volume, uint8_t status) override {
    asked.push_back({volume, status});
    // The question is already in the list here, so the first answer belongs to the first question.
    if (asked.size() <= answers.size()) return answers[asked.size() - 1];
    return rest;
  }
};

// A file space over a host folder, with unbuffered writes or not.
ExtendedFileSpace* Space(const std::string& dir, bool nocache = false) {
  std::u16string path = U16(dir + "/");
  rio_dir* d = get_current_dir()->open_dir(path.c_str());
  // The unbuffered space needs the folder's nocache_dir interface as well; the cast gives null if
  // the folder doesn't have it.
  if (nocache) return new FileSpaceWrapperNoCache(d, d ? dynamic_cast<nocache_dir*>(d) : nullptr);
  return new FileSpaceWrapper(static_cast<ro_dir*>(d));
}

// A limit of 0 makes a single volume, kFillEachMedium lets the medium set the size, and other
// values are the size of a volume file in bytes. The folder in dir is used only when no space is
// passed.
std::unique_ptr<MultiFileArchiveWriter> Writer(const std::string& dir, uint64_t limit,
                                               NextVolumeCallback* cb = nullptr,
                                               ExtendedFileSpace* space = nullptr) {
  return std::make_unique<MultiFileArchiveWriter>(space ? space : Space(dir), u"img", u".vkz", cb,
                                                  limit);
}

void WriteAll(MultiFileArchiveWriter& w, const Bytes& data) {
  uint32_t done;
  w.write(data.data(), static_cast<uint32_t>(data.size()), &done);
  EXPECT_EQ(done, data.size());
  // Writing alone leaves the archive open. The flush puts out what is still held back and the end
  // block, and only then is the archive finished.
  w.flush();
  EXPECT_EQ(w.status, 0);
  EXPECT_TRUE(w.finished());
}

std::unique_ptr<MultiFileArchiveReader> Reader(const std::string& dir, const std::string& prefix,
                                               NextVolumeCallback* cb = nullptr) {
  std::u16string path = U16(dir + "/");
  return std::make_unique<MultiFileArchiveReader>(get_current_dir()->open_dir(path.c_str()),
                                                  U16(prefix), u".vkz", cb);
}

Bytes ReadStream(MultiFileArchiveReader& r) {
  // The size is the payload of the whole archive, whichever volume the reader was opened from.
  Bytes out(r.size());
  uint32_t done = 0;
  r.seek_set(0);
  r.read(out.data(), static_cast<uint32_t>(out.size()), &done);
  EXPECT_EQ(done, out.size());
  return out;
}

TEST(VolumeWriter, ThreeByteArchiveIsOneFileOf27Bytes) {
  stvtest::TempDir tmp;
  auto w = Writer(tmp.path(), 0);
  WriteAll(*w, {1, 2, 3});
  Bytes b = Load(tmp.file("img.vkz"));
  // 12 bytes of header, 3 of payload, 8 for the one volume size and 4 for the end magic.
  ASSERT_EQ(b.size(), 27u);
  EXPECT_EQ(le::get32(b.data()), kVolumeMagic);
  EXPECT_EQ(le::get32(b.data() + 4), w->archiveId());
  EXPECT_EQ(le::get32(b.data() + 8), 1u);
  EXPECT_EQ(Bytes(b.begin() + 12, b.begin() + 15), (Bytes{1, 2, 3}));
  EXPECT_EQ(le::get64(b.data() + 15), 3u);
  EXPECT_EQ(le::get32(b.data() + 23), kEndMagic);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
}

TEST(VolumeWriter, SettlesTheLimit) {
  stvtest::TempDir tmp;
  struct Case {
    uint64_t given, settled;
    bool nocache;
  } cases[] = {{10, 21, false}, {0, 0, false}, {kFillEachMedium, kFillEachMedium, false},
               {5000, 5120, true}, {10, 1024, true}, {4096, 4096, true}};
  // A limit that is too small is raised, to 21 bytes or, for unbuffered files, to one unit of
  // 1024. Unbuffered limits are rounded up to whole units: 5000 becomes 5 * 1024 = 5120, while
  // 4096 stays. The values 0 and kFillEachMedium are modes and not sizes, so they are kept.
  for (const Case& c : cases) {
    auto w = Writer(tmp.path(), c.given, nullptr, Space(tmp.path(), c.nocache));
    EXPECT_EQ(w->limit(), c.settled) << c.given;
  }
}

TEST(VolumeWriter, SplitsIntoFullVolumesAndReadsBackFromEachOne) {
  // A volume of 100 bytes has room for 88 of payload. 80 bytes fill the first one to 92, and the
  // 12-byte end block no longer fits, so a second volume is made for it. 200 bytes split into 88 +
  // 88 + 24, and the third has room for its end block of 3 * 8 + 4 = 28.
  struct Case {
    size_t bytes;
    uint32_t volumes;
  } cases[] = {{88, 2}, {200, 3}, {176, 3}, {1000, 13}, {80, 2}, {70000, 797}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    stvtest::TempDir tmp;
    Save(tmp.file("img.vkz"), Bytes(5, 0xEE));  // replaced by the new archive
    RecordingCallback cb;
    auto w = Writer(tmp.path(), 100, &cb);
    Bytes data = Data(c.bytes);
    WriteAll(*w, data);
    ASSERT_EQ(w->volumeCount(), c.volumes);
    // The callback is asked before a volume is made, the first one included; status 0 says that no
    // failure led to the question.
    ASSERT_EQ(cb.asked.size(), c.volumes);
    for (uint32_t k = 1; k <= c.volumes; ++k) EXPECT_EQ(cb.asked[k - 1], std::make_pair(k, uint8_t{0}));
    for (uint32_t k = 1; k < c.volumes; ++k) {
      uint64_t size = fs::file_size(tmp.file("img" + std::to_string(k) + ".vkz"));
      // The volume before the last may be short. 1000 bytes leave 32 for volume 12, where the end
      // block doesn't fit, so volume 13 holds nothing but the end block.
      if (k + 1 < c.volumes) {
        EXPECT_EQ(size, 100u) << k;
      }
    }
    // The last volume exists under the plain name only, which is where a reader finds the end
    // block.
    EXPECT_FALSE(fs::exists(tmp.file("img" + std::to_string(c.volumes) + ".vkz")));
    // Samples the volumes to open from: 797 of them give a step of 159 and six starting points,
    // while small archives are opened from each volume.
    for (uint32_t k = 1; k <= c.volumes; k += std::max(1u, c.volumes / 5)) {
      std::string prefix = k == c.volumes ? "img" : "img" + std::to_string(k);
      auto r = Reader(tmp.path(), prefix);
      ASSERT_EQ(r->status, 0) << prefix;
      EXPECT_EQ(r->volumeCount(), c.volumes);
      EXPECT_EQ(ReadStream(*r), data);
    }
  }
}

TEST(VolumeWriter, EndBlockThatDoesNotFitGoesToAFurtherVolume) {
  stvtest::TempDir tmp;
  auto w = Writer(tmp.path(), 100);
  WriteAll(*w, Data(176));  // two full volumes of 88 payload bytes
  Bytes last = Load(tmp.file("img.vkz"));
  // The third volume has no payload, but its own size is listed too, as 0.
  ASSERT_EQ(last.size(), 12u + 3 * 8 + 4);
  EXPECT_EQ(le::get32(last.data() + 8), 3u);
  EXPECT_EQ(le::get64(last.data() + 12), 88u);
  EXPECT_EQ(le::get64(last.data() + 20), 88u);
  EXPECT_EQ(le::get64(last.data() + 28), 0u);
}

TEST(VolumeWriter, AlignedVolumesAreWholeUnits) {
  stvtest::TempDir tmp;
  auto w = Writer(tmp.path(), 5000, nullptr, Space(tmp.path(), true));
  WriteAll(*w, Data(12000));
  // The limit settles at 5120. Files are padded to whole units, the last one as well, and the
  // reader below must still find the end block and the exact 12000 bytes.
  for (auto& e : fs::directory_iterator(tmp.path())) {
    EXPECT_EQ(fs::file_size(e.path()) % 1024, 0u) << e.path();
    EXPECT_LE(fs::file_size(e.path()), 5120u);
  }
  auto r = Reader(tmp.path(), "img");
  ASSERT_EQ(r->status, 0);
  EXPECT_EQ(ReadStream(*r), Data(12000));
}

TEST(VolumeWriter, RequestsPadNothingOnDiskAndRefuseUnknownCodes) {
  stvtest::TempDir tmp;
  auto w = Writer(tmp.path(), 0);
  uint32_t done;
  Bytes data = Data(70000);  // opens the first volume file
  w->write(data.data(), static_cast<uint32_t>(data.size()), &done);
  PadRequest pad;
  // Preset to a value that the writer must overwrite; 0 means that no padding is needed.
  pad.result = 99;
  w->set_unsupported(&pad);
  EXPECT_EQ(pad.result, 0u);
  EXPECT_EQ(w->status, 0);
  uint32_t unknown[2] = {0x4B4E5555, 0};
  w->set_unsupported(unknown);
  EXPECT_EQ(w->status, kStatusUnsupported);
}

TEST(VolumeWriter, UnfinishedWriterDeletesItsVolumes) {
  stvtest::TempDir tmp;
  {
    auto w = Writer(tmp.path(), 30000);
    Bytes data = Data(200000);
    uint32_t done;
    w->write(data.data(), static_cast<uint32_t>(data.size()), &done);
    // Several volumes exist at this point, so the empty folder below is the work of the writer's
    // destructor, as flush was not called.
    EXPECT_GT(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 0);
}

// Drive Q: over a folder, a removable drive whose media hold `capacity` bytes;
// every question for a volume inserts a fresh medium.
class QuotaDrive : public RecordingCallback {
 public:
  QuotaDrive(std::string dir, uint64_t capacity) : drive_('Q', std::move(dir), capacity) {}
  bool askNextVolume(uint32_t volume, uint8_t status) override {
    const bool go = RecordingCallback::askNextVolume(volume, status);
    // The fresh medium goes in only after a yes. With swap off, the space taken by earlier volumes
    // still counts against the capacity.
    if (go && swap) drive_.Insert();
    return go;
  }
  ExtendedFileSpace* Space() {
    return new FileSpaceWrapper(static_cast<ro_dir*>(get_current_dir()->open_dir(drive_.Root().c_str())));
  }
  bool swap = true;  // false: the same medium stays in the drive

 private:
  stvtest::QuotaDrive drive_;
};

TEST(VolumeWriter, FillsEachMediumAndCarriesACutEndBlockOver) {
  // On media of 100 bytes, 10, 60 and 150 bytes leave room for the end block. 88 fill the medium
  // exactly. 500 leave 60 for the sixth medium, where 28 bytes remain for an end block of 6 * 8 +
  // 4 = 52, so a seventh is needed.
  for (size_t bytes : {10u, 60u, 88u, 150u, 500u}) {
    SCOPED_TRACE(bytes);
    stvtest::TempDir tmp;
    QuotaDrive drive(tmp.path(), 100);
    auto w = Writer(tmp.path(), kFillEachMedium, &drive, drive.Space());
    WriteAll(*w, Data(bytes));
    for (auto& e : fs::directory_iterator(tmp.path())) EXPECT_LE(fs::file_size(e.path()), 100u);
    EXPECT_EQ(drive.asked.size(), w->volumeCount()) << "one question per volume";
    for (const auto& [volume, status] : drive.asked) EXPECT_EQ(status, 0) << "volume " << volume;
    auto r = Reader(tmp.path(), "img");
    ASSERT_EQ(r->status, 0);
    EXPECT_EQ(ReadStream(*r), Data(bytes));
  }
  // So many volumes that the end block alone outgrows a medium: a failure, not a loop.
  stvtest::TempDir tmp;
  {
    QuotaDrive drive(tmp.path(), 100);
    auto w = Writer(tmp.path(), kFillEachMedium, &drive, drive.Space());
    // 3000 bytes at 88 per medium take 35 volumes. Their sizes alone make an end block of 35 * 8 +
    // 4 = 284 bytes, and a medium has 88 after the header.
    Bytes data = Data(3000);
    uint32_t done;
    w->write(data.data(), 3000, &done);
    w->flush();
    EXPECT_EQ(w->status, kStatusShortWrite);
    EXPECT_FALSE(w->finished());
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 0);
}

// The last volume, made under the plain name, fails half-written: every
// volume file goes, the numbered ones and the plain one.
TEST(VolumeWriter, UnfinishedWriterDeletesAPlainLastVolume) {
  stvtest::TempDir tmp;
  {
    // Volume 1 takes 100 of the 160 bytes. The last one needs 12 + 62 + 20 = 94 and finds 60, so
    // it breaks off half-written.
    QuotaDrive drive(tmp.path(), 160);
    drive.swap = false;
    auto w = Writer(tmp.path(), 100, &drive, drive.Space());
    Bytes data = Data(150);
    uint32_t done;
    w->write(data.data(), 150, &done);
    w->flush();
    EXPECT_EQ(w->status, kStatusShortWrite);
    // Only completed volumes are counted, so the one that failed is not included.
    EXPECT_EQ(w->volumeCount(), 1u);
    EXPECT_TRUE(fs::exists(tmp.file("img.vkz"))) << "the last volume is open under the plain name";
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(tmp.path())) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
}

// A full disk is a failure where no medium change helps: with a fixed volume
// size, and with the same medium left in the drive.
TEST(VolumeWriter, FullDiskIsAWriteErrorWithoutAMediumChange) {
  struct Case {
    const char* what;
    uint64_t limit;
    bool swap;
  } cases[] = {{"fixed volume size", 3000, true}, {"fill each medium, same medium", kFillEachMedium, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stvtest::TempDir tmp;
    {
      QuotaDrive drive(tmp.path(), 1000);
      drive.swap = c.swap;
      // Two questions get a yes and later ones a no, so a writer that went on asking for media
      // would still come to an end.
      drive.answers = {true, true};
      drive.rest = false;
      auto w = Writer(tmp.path(), c.limit, &drive, drive.Space());
      Bytes data = Data(5000);
      uint32_t done;
      w->write(data.data(), 5000, &done);
      w->flush();
      EXPECT_NE(w->status, 0);
      EXPECT_FALSE(w->finished());
    }
    for (const auto& e : fs::directory_iterator(tmp.path())) ADD_FAILURE() << "left: " << e.path().filename();
  }
}

// Each volume is on stable storage, data and name, when it ends (before the
// next one, which may go onto another medium, is asked for), and its folder
// after the last one took the plain name: split or not, through the system
// cache or past it, onto one folder or medium by medium.
TEST(VolumeWriter, EveryVolumeAndItsFolderAreFlushedBeforeTheArchiveIsDone) {
  // The volume counts follow from the payload per file. 4096 - 12 = 4084, so 10000 bytes split
  // into 4084 + 4084 + 1832, three volumes. On media of 100 bytes, 500 bytes take six volumes and
  // the end block a seventh.
  const struct {
    const char* what;
    uint64_t limit;
    size_t bytes;
    bool nocache;
    uint32_t volumes;
  } cases[] = {
      {"split, the last volume made under the plain name", 4096, 10000, false, 3},
      {"split, the last volume renamed", 102400, 300000, false, 3},
      {"split, unbuffered", 102400, 300000, true, 3},
      {"one volume, renamed", 0, 100000, true, 1},
      {"one volume made under the plain name", 0, 3, false, 1},
      {"media of 100 bytes, each volume renamed from the plain name", kFillEachMedium, 500, false, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stvtest::TempDir tmp;
    std::optional<QuotaDrive> media;
    if (c.limit == kFillEachMedium) media.emplace(tmp.path(), 100);
    // Declared before the writer, so that the recording covers the writer's whole life, from its
    // first file to its destructor.
    stvtest::FileFlushes flushes;
    auto w = Writer(tmp.path(), c.limit, media ? &*media : nullptr, media ? media->Space() : Space(tmp.path(), c.nocache));
    WriteAll(*w, Data(c.bytes));
    EXPECT_EQ(w->volumeCount(), c.volumes);
    stvtest::expectArchiveFlushed(flushes.calls(), tmp.path(), "img");
  }
}

// A flush the system fails, of a volume or of the folder, is the write
// failure it is: the archive is not finished and its volumes go.
TEST(VolumeWriter, AFailedFlushIsAWriteFailureAndTheArchiveGoes) {
  using Call = stvtest::FileFlushes::Call;
  // The status follows the system's error: EIO gives 3, and ENOSPC gives kStatusShortWrite, the
  // same as a medium that has run full.
  const struct {
    const char* what;
    std::function<bool(const Call&)> which;
    int error;
    uint8_t status;
  } cases[] = {
      {"first volume", [](const Call& c) { return stvtest::fileName(c.path) == "img1.vkz"; }, EIO, 3},
      {"last volume before its rename", [](const Call& c) { return stvtest::fileName(c.path) == "img3.vkz"; },
       ENOSPC, kStatusShortWrite},
      {"folder after the first volume", [](const Call& c) { return c.folder && !c.entries.count("img2.vkz"); }, EIO, 3},
      {"folder after the rename", [](const Call& c) { return c.folder && c.entries.count("img.vkz") > 0; }, ENOSPC,
       kStatusShortWrite},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stvtest::TempDir tmp;
    {
      stvtest::FileFlushes flushes;
      // A folder call carries the names present at that moment, which is how a case picks its
      // flush: without img2.vkz it is the one after the first volume, with img.vkz the one after
      // the rename.
      flushes.fail(c.which, c.error);
      auto w = Writer(tmp.path(), 102400, nullptr, Space(tmp.path(), true));
      const Bytes data = Data(300000);
      uint32_t done;
      w->write(data.data(), static_cast<uint32_t>(data.size()), &done);
      w->flush();
      EXPECT_EQ(w->status, c.status);
      EXPECT_FALSE(w->finished());
    }
    for (const auto& e : fs::directory_iterator(tmp.path())) ADD_FAILURE() << "left: " << e.path().filename();
  }
}

// A flush that fails as the folder turns read-only, as ext4 turns when its
// journal cannot be written: the writer answers the failure, and what it can
// no longer remove stays. After the folder's last flush that is every
// volume under its final name, an archive that reads back whole.
TEST(VolumeWriter, AFailedFlushLeavesWhatTheFolderNoLongerLetsGo) {
  stvtest::TempDir tmp;
  stvtest::PrivateMounts mounts;
  const std::string folder = tmp.file("archive");
  fs::create_directories(folder);
  // Binding the folder onto itself makes it a mount of its own, which can turn read-only while the
  // rest of the temporary folder stays writable.
  const int bound = stvtest::BindMount(folder, folder);
  ASSERT_EQ(bound, 0) << std::strerror(bound);
  const Bytes data = Data(300000);
  // Stays at -1 if the hook never gets to the remount, so the check for 0 further down also proves
  // that the last folder flush was reached.
  int remounted = -1;
  {
    stvtest::FileFlushes flushes;
    flushes.fail(
        [&](const stvtest::FileFlushes::Call& c) {
          // Lets earlier flushes pass. Once the plain name is in the folder, the rename is done
          // and this is the last flush.
          if (!c.folder || !c.entries.count("img.vkz")) return false;
          // MS_REMOUNT together with MS_BIND changes the flags of this one mount and not those of
          // the file system under it.
          const unsigned long readOnly = MS_BIND | MS_REMOUNT | MS_RDONLY;
          remounted = ::mount(nullptr, folder.c_str(), nullptr, readOnly, nullptr) == 0 ? 0 : errno;
          return true;
        },
        EIO);
    auto w = Writer(folder, 102400, nullptr, Space(folder, true));
    uint32_t done;
    w->write(data.data(), static_cast<uint32_t>(data.size()), &done);
    w->flush();
    EXPECT_EQ(w->status, 3);
    EXPECT_FALSE(w->finished());
  }
  EXPECT_EQ(remounted, 0) << "the folder read-only at its last flush: " << std::strerror(remounted);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  // The writer's deletes can't succeed on a read-only mount, so both numbered volumes and the
  // renamed last one are still there. An archive that reads back whole is thus no proof that its
  // writer finished.
  EXPECT_EQ(left, (std::set<std::string>{"img1.vkz", "img2.vkz", "img.vkz"}));
  EXPECT_EQ(ReadStream(*Reader(folder, "img")), data);
  ::umount2(folder.c_str(), MNT_DETACH);
}

// Fails the creation of one volume once, then forwards.
struct FlakySpace : ExtendedFileSpace {
  FlakySpace(ExtendedFileSpace* real, uint32_t failAt) : real(real), failAt(failAt) {}
  o_file* create(const char16_t* name, uint64_t hint, uint32_t flags) override {
    // The count includes the failed call, so a retry has a higher number and goes through.
    if (++creates == failAt) {
      status = 12;  // write protected
      return nullptr;
    }
    o_file* f = real->create(name, hint, flags);
    status = real->status;
    // The status is moved up and not just copied, so that an old error of the wrapped space can't
    // show up in a later call.
    real->status = 0;
    return f;
  }
  // A failed delete is forgotten: its status is cleared without being passed on, unlike that of
  // create or rename.
  void delete_file(const char16_t* n) override { real->delete_file(n); real->status = 0; }
  void rename(const char16_t* a, const char16_t* b) override {
    real->rename(a, b);
    status = real->status;
    real->status = 0;
  }
  uint32_t alignment() override { return real->alignment(); }
  void before_next_volume() override { ++hooks; }
  uint64_t padding_allowance() override { return 0; }
  void flush_folder() override {
    real->flush_folder();
    status = real->status;
    real->status = 0;
  }
  std::unique_ptr<ExtendedFileSpace> real;
  uint32_t failAt;
  uint32_t creates = 0;
  uint32_t hooks = 0;
};

TEST(VolumeWriter, AFailedVolumeIsAskedForAgain) {
  stvtest::TempDir tmp;
  RecordingCallback cb;
  auto* space = new FlakySpace(Space(tmp.path()), 2);
  auto w = Writer(tmp.path(), 100, &cb, space);
  WriteAll(*w, Data(200));
  // Three volumes but four questions: volume 2 is asked for again after its creation failed, this
  // time with the status 12 of that failure.
  ASSERT_EQ(cb.asked.size(), 4u);
  EXPECT_EQ(cb.asked[1], std::make_pair(2u, uint8_t{0}));
  EXPECT_EQ(cb.asked[2], std::make_pair(2u, uint8_t{12}));
  auto r = Reader(tmp.path(), "img");
  EXPECT_EQ(ReadStream(*r), Data(200));

  stvtest::TempDir tmp2;
  auto w2 = Writer(tmp2.path(), 100, nullptr, new FlakySpace(Space(tmp2.path()), 2));
  Bytes data = Data(200);
  uint32_t done;
  w2->write(data.data(), 200, &done);
  w2->flush();  // fixed media: a failure is not retried
  // The create failed with 12, but with no callback to ask for another medium the writer ends as
  // cancelled.
  EXPECT_EQ(w2->status, kStatusCancelled);
  EXPECT_FALSE(w2->finished());
  // Destroys the writer now, so that the folder can be checked for what it left behind.
  w2.reset();
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp2.path()), fs::directory_iterator()), 0);
}

TEST(VolumeReader, ForeignOrMissingVolumesAreRefusedAndAskedFor) {
  stvtest::TempDir a, b;
  WriteAll(*Writer(a.path(), 100), Data(200));
  WriteAll(*Writer(b.path(), 100), Data(200));
  // Both archives hold the same data in volumes of the same sizes, and the number in the header
  // matches too. Only the archive id tells the copied file apart.
  fs::copy_file(b.file("img2.vkz"), a.file("img2.vkz"), fs::copy_options::overwrite_existing);
  RecordingCallback cb;
  cb.rest = false;
  auto r = Reader(a.path(), "img", &cb);
  // Opening needs just the last volume, which is still the right one; the foreign volume comes to
  // light when the read gets to it.
  ASSERT_EQ(r->status, 0);
  Bytes out(200);
  uint32_t done;
  r->read(out.data(), 200, &done);
  EXPECT_EQ(done, 88u);  // volume 1, then volume 2 is foreign
  EXPECT_EQ(r->status, kStatusBadVolume);
  ASSERT_FALSE(cb.asked.empty());
  EXPECT_EQ(cb.asked.back(), std::make_pair(2u, uint8_t{kStatusBadVolume}));

  // Opening a numbered volume needs the last one; without it the user is asked for volume 0.
  fs::remove(a.file("img.vkz"));
  RecordingCallback cb2;
  cb2.rest = false;
  auto missing = Reader(a.path(), "img1", &cb2);
  EXPECT_NE(missing->status, 0);
  ASSERT_EQ(cb2.asked.size(), 1u);
  // Volume 1 doesn't tell how many volumes there are, so the last one can't be asked for by its
  // number and 0 stands for it.
  EXPECT_EQ(cb2.asked[0].first, 0u);
}

TEST(VolumeReader, ReadsAcrossVolumeBoundaries) {
  stvtest::TempDir tmp;
  WriteAll(*Writer(tmp.path(), 100), Data(300));
  auto r = Reader(tmp.path(), "img2");
  ASSERT_EQ(r->status, 0);
  Bytes out(20);
  uint32_t done;
  // Volume 1 holds bytes 0 to 87, so this read takes 8 bytes from it and 12 from volume 2,
  // although the reader was opened from volume 2.
  r->seek_set(80);
  r->read(out.data(), 20, &done);
  ASSERT_EQ(done, 20u);
  Bytes all = Data(300);
  EXPECT_EQ(out, Bytes(all.begin() + 80, all.begin() + 100));
  r->seek_end(-5);
  r->read(out.data(), 20, &done);
  EXPECT_EQ(done, 5u);
  PreloadRequest preload;
  preload.offset = 250;
  preload.length = 100;  // past the end
  r->set_unsupported(&preload);
  // The archive ends at 300, so 50 of the 100 bytes asked for don't exist. A preload that can't be
  // met in full is an error, while the read above just returned a smaller count.
  EXPECT_EQ(r->status, kStatusShortRead);
}

TEST(VolumeReader, RefusesBrokenEndBlocks) {
  auto header = [](uint32_t number) {
    Bytes h(12);
    le::put32(h.data(), kVolumeMagic);
    le::put32(h.data() + 4, 0x1234);
    le::put32(h.data() + 8, number);
    return h;
  };
  // Appends the given sizes and the end magic without comparing them with the header or the
  // payload, so that end blocks that contradict the file can be made.
  auto withEnd = [](Bytes b, std::vector<uint64_t> sizes) {
    for (uint64_t s : sizes) {
      b.resize(b.size() + 8);
      le::put64(b.data() + b.size() - 8, s);
    }
    b.resize(b.size() + 4);
    le::put32(b.data() + b.size() - 4, kEndMagic);
    return b;
  };
  Bytes tiny = header(1);  // 16 bytes with an end magic: never a last volume
  tiny.resize(16);
  le::put32(tiny.data() + 12, kEndMagic);
  Bytes payload = header(1);
  payload.insert(payload.end(), {1, 2, 3, 4});
  // The number in the header says how many sizes the end block must have. 1000000 would need
  // 8000000 bytes in a file of 24. In the overflow case, 2^64 - 1 plus 4 wraps around to 3, so a
  // plain sum would look harmless.
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"tiny", tiny},
      {"last size beyond its space", withEnd(payload, {100})},
      {"more sizes than the file holds", withEnd(header(1000000), {4})},
      {"volume number 0", withEnd(header(0), {0})},
      {"bad magic", [&] { Bytes b = withEnd(payload, {4}); b[0] ^= 1; return b; }()},
      {"sizes that overflow", withEnd(header(2), {~0ull, 4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stvtest::TempDir tmp;
    Save(tmp.file("img.vkz"), c.file);
    RecordingCallback cb;
    cb.rest = false;
    auto r = Reader(tmp.path(), "img", &cb);
    EXPECT_NE(r->status, 0);
  }
  // The counterpart with the right size of 4, which shows that the refusals come from the broken
  // values and not from the file being made by hand.
  stvtest::TempDir ok;
  Save(ok.file("img.vkz"), withEnd(payload, {4}));
  auto r = Reader(ok.path(), "img");
  ASSERT_EQ(r->status, 0);
  EXPECT_EQ(ReadStream(*r), (Bytes{1, 2, 3, 4}));
}

}  // namespace
