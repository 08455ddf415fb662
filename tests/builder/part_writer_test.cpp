// Part files over a diskette drive A: with a quota of one diskette: headers,
// checksums and rejoining, a diskette full right after a header, cancelling,
// failures.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "builder/fat_image_builder.h"
#include "builder/part_writer.h"
#include "library/endian.h"
#include "platform/win32/drive_map.h"
#include "tests/builder/rescue_fixture.h"

namespace {

using rescuetest::DisketteDrive;
using rescuetest::Pattern;
using rescuetest::Slurp;

// Fields of a part's header. Little-endian values follow a 4-byte signature and the 4-byte set id:
// number at 8, payload length at 12, checksum at 16. Part 1 adds the 8-byte total at 20, so its
// header is 28 bytes long and the others' 20.
struct Part {
  uint32_t number, payload_length, checksum;
  uint64_t total;  // part 1 only
  std::string set_id, payload;
};

Part ParsePart(const std::string& bytes) {
  Part p{};
  EXPECT_GE(bytes.size(), 20u);
  // EXPECT_GE does not stop the function, so a short file returns here, before the reads below
  // could run past its end.
  if (bytes.size() < 20) return p;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  EXPECT_EQ(le::get32(b), 0xE5A6203Cu);
  p.set_id = bytes.substr(4, 4);
  p.number = le::get32(b + 8);
  p.payload_length = le::get32(b + 12);
  p.checksum = le::get32(b + 16);
  size_t header = p.number == 1 ? 28 : 20;
  if (p.number == 1) p.total = le::get64(b + 20);
  // Takes everything up to the end of the file, not payload_length bytes, so that comparing the
  // two in Rejoin shows missing or surplus bytes.
  p.payload = bytes.substr(header);
  return p;
}

// Checks a set of parts (in diskette order) and answers the joined payload.
std::string Rejoin(const std::vector<std::string>& parts) {
  std::string joined;
  std::string set_id;
  uint64_t total = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    Part p = ParsePart(parts[i]);
    EXPECT_EQ(p.number, i + 1);
    // Part 1 alone carries the total, and its set id is the one the later parts are held against.
    if (i == 0) {
      set_id = p.set_id;
      total = p.total;
    }
    EXPECT_EQ(p.set_id, set_id) << "part " << i + 1;
    EXPECT_EQ(p.payload_length, p.payload.size()) << "part " << i + 1;
    // The checksum covers the payload without the header; 1 is Adler-32's usual starting value.
    EXPECT_EQ(p.checksum, adler32(1, reinterpret_cast<const Bytef*>(p.payload.data()),
                                  static_cast<uInt>(p.payload.size())))
        << "part " << i + 1;
    joined += p.payload;
  }
  EXPECT_EQ(total, joined.size());
  return joined;
}

std::string Read(i_file* in) {
  std::string out;
  std::vector<char> buf(0x8000);
  // done starts at 1 only to enter the loop, which ends at a read of no bytes or a status other
  // than ok.
  for (uint32_t done = 1; done != 0 && in->status == status_ok;) {
    in->read(buf.data(), static_cast<uint32_t>(buf.size()), &done);
    out.append(buf.data(), done);
  }
  return out;
}

// The user at the drive: each next-diskette request takes the diskette's
// parts out (into `diskettes`) and puts in an empty diskette with the next
// quota; every call is logged as "n/status".
class Swapper : public next_part_handler {
 public:
  Swapper(DisketteDrive& drive, std::vector<std::string> quotas) : drive_(drive), quotas_(std::move(quotas)) {}
  bool next_part(uint32_t part, int8_t status) override {
    calls.push_back(std::to_string(part) + "/" + std::to_string(status));
    // On a cancel the call is logged but the diskette stays in, so a test can still read its parts
    // from the drive.
    if (!answer) return false;
    TakeOut();
    drive_.Set(quotas_.empty() ? "" : quotas_.front());
    if (!quotas_.empty()) quotas_.erase(quotas_.begin());
    // The count of used bytes is kept apart from the files, so removing them is not enough to make
    // the new diskette empty.
    win32::QuotaUsed('A') = 0;
    return true;
  }
  // Tests call this once more at the end, since no request follows the last part. A diskette
  // without files adds nothing, so the indexes in diskettes and names count parts, not swaps.
  void TakeOut() {
    for (const std::string& name : drive_.Files()) {
      diskettes.push_back(drive_.File(name));
      names.push_back(name);
      std::filesystem::remove(drive_.folder() + "/" + name);
    }
  }
  std::vector<std::string> calls, diskettes, names;
  bool answer = true;

 private:
  DisketteDrive& drive_;
  std::vector<std::string> quotas_;
};

class PartWriter : public testing::Test {
 protected:
  // The folder is opened at the first Make, after the test has set up its diskette, and the
  // fixture keeps it open for as long as the writer may use it.
  o_dir* Dir() {
    if (!dir_) dir_.reset(get_current_dir()->open_dir(u"A:\\"));
    return static_cast<ro_dir*>(dir_.get());
  }
  std::unique_ptr<o_file> Make(next_part_handler* handler, uint64_t total, uint8_t* failure) {
    return std::unique_ptr<o_file>(create_part_writer(Dir(), u"A:\\image", u".bin", handler, total, failure));
  }
  // Writes `data` in copy-sized pieces, then flushes; answers the status.
  uint8_t WriteAll(o_file* out, const std::string& data) {
    for (size_t at = 0; at < data.size() && out->status == status_ok;) {
      uint32_t n = static_cast<uint32_t>(std::min<size_t>(0x8000, data.size() - at));
      uint32_t done = 0;
      out->write(data.data() + at, n, &done);
      if (out->status == status_ok) {
        // A piece may run over the end of a diskette: with a quota of 40000 the first part takes
        // 39972 payload bytes, so the second 32768-byte piece is split. The caller must still see
        // it written whole.
        EXPECT_EQ(done, n);
      }
      at += n;
    }
    // Flushing comes before the status is read, so an error that only shows up there is answered
    // too.
    out->flush();
    return out->status;
  }

  // Declared before dir_, so the drive is destroyed after the folder opened on it.
  DisketteDrive drive;
  std::unique_ptr<rio_dir> dir_;
};

TEST_F(PartWriter, TenBytesMakeOne38BytePart) {
  Swapper user(drive, {});
  // A value other than status_ok, so that the check below proves create_part_writer sets it on
  // success too.
  uint8_t failure = 99;
  auto out = Make(&user, 10, &failure);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(failure, status_ok);
  uint32_t done = 0;
  out->write("0123456789", 10, &done);
  EXPECT_EQ(done, 10u);
  out->flush();
  out.reset();
  EXPECT_TRUE(user.calls.empty());
  ASSERT_EQ(drive.Files(), std::vector<std::string>{"image1.bin"});
  std::string bytes = drive.File("image1.bin");
  ASSERT_EQ(bytes.size(), 38u);
  Part p = ParsePart(bytes);
  EXPECT_EQ(p.number, 1u);
  EXPECT_EQ(p.payload_length, 10u);
  EXPECT_EQ(p.checksum, adler32(1, reinterpret_cast<const Bytef*>("0123456789"), 10));
  EXPECT_EQ(p.total, 10u);
  EXPECT_EQ(p.payload, "0123456789");
}

// A FAT image over diskettes of 40000 bytes each: every diskette is filled,
// and the parts put together are exactly the image.
TEST_F(PartWriter, SetOverFullDiskettesRejoinsIntoTheImage) {
  stvtest::TempDir files;
  rescuetest::Spit(files.file("kernel.dat"), Pattern(150000, 3));
  rescuetest::Spit(files.file("ramdisk.dat"), Pattern(20000, 4));
  std::unique_ptr<rio_dir> src(get_current_dir()->open_dir(rescuetest::Windows(files.path()).text()));
  FATImageBuilder image(2);
  image.AddFile(src->open_read(u"kernel.dat"), u"kernel.dat");
  image.AddFile(src->open_read(u"ramdisk.dat"), u"ramdisk.dat");
  uint64_t size = image.size();
  std::string data = Read(&image);
  // The total is handed over before any data is written, so the size the image announces must be
  // what it really delivers.
  ASSERT_EQ(data.size(), size);

  const std::string quota = "quota=40000";
  drive.Set(quota);
  Swapper user(drive, {quota, quota, quota, quota, quota});
  uint8_t failure = 0;
  auto out = Make(&user, size, &failure);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(WriteAll(out.get(), data), status_ok);
  out.reset();
  user.TakeOut();
  ASSERT_EQ(user.names.size(), 5u);
  for (size_t i = 0; i < user.names.size(); ++i) EXPECT_EQ(user.names[i], "image" + std::to_string(i + 1) + ".bin");
  // The last diskette is left out, as it holds only the remainder.
  for (size_t i = 0; i + 1 < user.diskettes.size(); ++i) EXPECT_EQ(user.diskettes[i].size(), 40000u) << i;
  EXPECT_EQ(user.calls, (std::vector<std::string>{"2/0", "3/0", "4/0", "5/0"}));
  EXPECT_TRUE(Rejoin(user.diskettes) == data);
}

TEST_F(PartWriter, TwoWritesHaveDifferentSetIds) {
  std::string ids[2];
  for (std::string& id : ids) {
    Swapper user(drive, {});
    uint8_t failure = 0;
    auto out = Make(&user, 3, &failure);
    ASSERT_NE(out, nullptr);
    WriteAll(out.get(), "abc");
    out.reset();
    // Read inside the loop, because the second round writes image1.bin again on the same diskette.
    id = ParsePart(drive.File("image1.bin")).set_id;
  }
  EXPECT_NE(ids[0], ids[1]);
}

TEST_F(PartWriter, CancelStopsEverything) {
  drive.Set("quota=500");
  Swapper user(drive, {});
  user.answer = false;
  std::string data = Pattern(3000, 9);
  uint8_t failure = 0;
  auto out = Make(&user, data.size(), &failure);
  ASSERT_NE(out, nullptr);
  uint32_t done = 0;
  out->write(data.data(), 3000, &done);
  EXPECT_EQ(out->status, 15);
  // 500 bytes less the 28-byte header of part 1.
  EXPECT_EQ(done, 472u);  // what the first diskette took after the header
  out->write(data.data(), 10, &done);
  out->flush();
  // done still held 472 from the first write, so 0 shows that a write after the cancel resets it
  // and takes nothing.
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(out->status, 15);
  EXPECT_EQ(user.calls, std::vector<std::string>{"2/0"});
  // The first part stays complete.
  out.reset();
  Part p = ParsePart(drive.File("image1.bin"));
  EXPECT_EQ(p.payload_length, 472u);
  EXPECT_EQ(p.payload, data.substr(0, 472));
}

// The first part cannot be made at all on a write-protected diskette.
TEST_F(PartWriter, FirstPartOnAWriteProtectedDiskette) {
  drive.Set("readonly");
  Swapper user(drive, {});
  uint8_t failure = 0;
  EXPECT_EQ(Make(&user, 10, &failure), nullptr);
  EXPECT_EQ(failure, status_write_protected);
  EXPECT_TRUE(drive.Files().empty());
  // The handler is asked only from part 2 on; a failure of part 1 comes back as a null writer and
  // the failure code.
  EXPECT_TRUE(user.calls.empty());
}

// Part 2 does not get onto the second diskette: the handler hears why, and
// part 2 goes whole onto the third one, from which the set still rejoins.
struct RetryCase {
  const char* what;
  std::string second;                // the second diskette
  // Both calls name part 2: the first asks for its diskette with status 0, the second asks again
  // with the reason it failed.
  std::vector<std::string> calls;    // "part/status" of the handler's calls
};

// Without this, gtest would print the parameter as raw bytes in its messages.
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.what; }

class PartRetry : public PartWriter, public testing::WithParamInterface<RetryCase> {};

TEST_P(PartRetry, PartGoesWholeOntoTheNextDiskette) {
  const RetryCase& c = GetParam();
  drive.Set("quota=1000");
  // Part 1 holds 1000 - 28 = 972 bytes of payload. The other 2028 and a 20-byte header make 2048,
  // which fits the third diskette easily.
  Swapper user(drive, {c.second, "quota=100000"});
  std::string data = Pattern(3000, 9);
  uint8_t failure = 0;
  auto out = Make(&user, data.size(), &failure);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(WriteAll(out.get(), data), status_ok);
  out.reset();
  user.TakeOut();
  EXPECT_EQ(user.calls, c.calls);
  // Just two names: the failed attempt must leave no image2.bin behind on the second diskette.
  ASSERT_EQ(user.names, (std::vector<std::string>{"image1.bin", "image2.bin"}));
  EXPECT_EQ(user.diskettes[0].size(), 1000u);
  EXPECT_EQ(Rejoin(user.diskettes), data);
}

// A quota of 20 takes the header of part 2 and no payload, one of 10 not even the header; both
// must be reported as status 4. The what texts become test names, so they may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Diskettes, PartRetry,
    testing::Values(RetryCase{"full_after_the_header", "quota=20", {"2/0", "2/4"}},
                    RetryCase{"no_room_for_the_header", "quota=10", {"2/0", "2/4"}},
                    RetryCase{"write_protected", "readonly", {"2/0", "2/12"}},
                    RetryCase{"not_ready", "notready", {"2/0", "2/11"}}),
    [](const testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.what); });

}  // namespace
