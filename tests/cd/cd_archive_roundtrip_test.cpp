// A multi-volume archive burnt through the CD writer onto stand-in discs, read
// by xorriso session by session and restored from the discs byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "backup/cd/cd_archive_writer.h"
#include "backup/archive/volume_reader.h"
#include "backup/archive/volume_writer.h"
#include "host/dir_interfaces.h"
#include "host/win32_dir.h"
#include "tests/cd/recorder_fixture.h"
#include "tests/support/run.h"

namespace backupmedia {
namespace {

// Takes each full disc out of the stand-in drive and puts in a blank one.
class DiscChanger : public NextVolumeCallback {
 public:
  // Keeps only a reference, so the recorder folder must outlive the changer.
  explicit DiscChanger(const cdtest::RecorderFolder& rec) : rec_(rec) {}
  bool askNextVolume(uint32_t volume, uint8_t status) override {
    statuses.push_back(status);
    if (volume > 1 && std::filesystem::exists(rec_.disc())) {
      std::string d = rec_.state() + "/disc" + std::to_string(++discs);
      std::filesystem::create_directory(d);
      std::filesystem::rename(rec_.disc(), d + "/disc.img");
      std::filesystem::rename(rec_.state() + "/sessions", d + "/sessions");
    }
    return true;
  }
  int discs = 0;
  std::vector<uint8_t> statuses;

 private:
  const cdtest::RecorderFolder& rec_;
};

// Keeps the first number of each "start length" line, oldest session first. A missing file gives
// an empty list, which the caller has to refuse.
std::vector<uint32_t> SessionStarts(const std::string& sessionsFile) {
  std::ifstream in(sessionsFile);
  std::vector<uint32_t> starts;
  uint32_t s, n;
  while (in >> s >> n) starts.push_back(s);
  return starts;
}

TEST(CDArchiveRoundTrip, VolumesOnDiscsReadByXorrisoAndRestored) {
  cdtest::RecorderFolder rec;
  rec.Put("capacity", "700");  // about 1.3 MB a disc
  rec.Put("gap", "10");
  DiscChanger changer(rec);
  std::unique_ptr<MultiFileArchiveWriter> w(
      CreateCDArchiveWriter(rec.folder(), "dev=1,0,0", u"img", u".vkz", &changer));
  ASSERT_TRUE(w);
  // 3133383 bytes, which is 1529 whole sectors and 1991 bytes, so the data ends inside a sector.
  std::vector<uint8_t> data(3 * 1024 * 1024 - 12345);
  // A fixed seed makes a failing run repeatable.
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  uint32_t done = 0;
  w->write(data.data(), static_cast<uint32_t>(data.size()), &done);
  EXPECT_EQ(done, data.size());
  w->flush();
  ASSERT_EQ(w->status, 0);
  ASSERT_TRUE(w->finished());
  // A disc holds at most (700 - 38) * 2048 = 1355776 bytes of file, so 3133383 bytes need three of
  // them.
  EXPECT_EQ(w->volumeCount(), 3u);
  EXPECT_NE(rec.Get("ejects"), "");
  // The disc still in the drive is the last one.
  changer.askNextVolume(99, 0);
  // The 99 only has to be above 1: the call files the last disc as disc3 beside the two that were
  // moved during the write.
  ASSERT_EQ(changer.discs, 3);

  stvtest::TempDir volumes;
  for (int d = 1; d <= changer.discs; ++d) {
    std::string disc = rec.state() + "/disc" + std::to_string(d);
    std::vector<uint32_t> starts = SessionStarts(disc + "/sessions");
    ASSERT_FALSE(starts.empty());
    for (uint32_t s : starts) {
      SCOPED_TRACE("disc " + std::to_string(d) + " session " + std::to_string(s));
      // The newest session shows every volume on its disc.
      std::vector<std::string> args = {"xorriso", "-abort_on", "FAILURE", "-indev", "stdio:" + disc + "/disc.img",
                                       "-load", "sbsector", std::to_string(s), "-ecma119_map", "stripped",
                                       "-ls", "/"};
      // The options go in before "-ls /", so the newest session is extracted and then listed,
      // while older ones are only listed.
      if (s == starts.back())
        args.insert(args.end() - 2, {"-osirrox", "on", "-extract", "/", volumes.path() + "/d"});
      auto r = stvtest::run(args);
      ASSERT_TRUE(r.ok()) << r.output();
    }
    for (auto& e : std::filesystem::directory_iterator(volumes.path() + "/d")) {
      std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
      std::string name = e.path().filename().string();
      // The names come off the disc in upper case, but the reader below looks for "img" and ".vkz"
      // in lower case.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::filesystem::rename(e.path(), volumes.file(name));
    }
    // Extracted folders can be read-only, which would stop the removal. The folder must be gone
    // before the next disc is extracted to the same path.
    std::filesystem::permissions(volumes.path() + "/d", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(volumes.path() + "/d");
  }
  std::string names;
  for (auto& e : std::filesystem::directory_iterator(volumes.path())) names += e.path().filename().string() + " ";
  EXPECT_TRUE(std::filesystem::exists(volumes.file("img1.vkz"))) << names;
  EXPECT_TRUE(std::filesystem::exists(volumes.file("img2.vkz")));
  // The last volume carries no number; the ones before it are numbered from 1.
  EXPECT_TRUE(std::filesystem::exists(volumes.file("img.vkz")));

  std::u16string dir;
  // Widening char by char is right only for an ASCII path.
  for (char c : volumes.path() + "/") dir += static_cast<char16_t>(c);
  MultiFileArchiveReader reader(get_current_dir()->open_dir(dir.c_str()), u"img", u".vkz", nullptr);
  ASSERT_EQ(reader.status, 0);
  ASSERT_EQ(reader.size(), data.size());
  std::vector<uint8_t> back(data.size());
  reader.read(back.data(), static_cast<uint32_t>(back.size()), &done);
  ASSERT_EQ(done, data.size());
  // A plain bool comparison keeps a mismatch from printing megabytes of bytes.
  EXPECT_TRUE(back == data);
}

}  // namespace
}  // namespace backupmedia
