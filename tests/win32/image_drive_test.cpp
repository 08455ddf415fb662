// Files of an image drive (a FAT partition of a disk image): written block by
// block they keep their clusters, their clusters are what the native control
// call answers, and renames keep them too. Checked with mtools and fsck.fat.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <random>
#include <regex>

#include "library/endian.h"
#include "platform/win32/fat_image.h"
#include "platform/win32/win32.h"
#include "tests/support/disk_image.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/volume.h"
#include "tests/support/windows_flavour.h"

namespace {

using stvtest::FsKind;

// One FAT width to test, with the size of the disk image and of a cluster, both in bytes.
struct Kind {
  FsKind kind;
  uint64_t bytes;
  uint32_t cluster;
};

// googletest finds this by argument-dependent lookup and prints the file system's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const Kind& k, std::ostream* os) { *os << stvtest::fs_name(k.kind); }

// Two views of one partition: the tests write through the Win32 calls on drive C:, while "fat"
// reads the same image directly to see which clusters were used. A third, independent look comes
// from the stvtest helpers.
class ImageDrive : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    disk = stvtest::make_disk(
        dir.file("disk.img"), GetParam().bytes,
        {{.start = 63, .fs = stvtest::FsSpec{.kind = GetParam().kind, .cluster_size = GetParam().cluster,
                                             .files = {stvtest::Folder("DIR"), stvtest::File("FIRST.TXT", "1")}}}});
    // Maps C: to the partition at sector 63 of the image. It needs the disk's path, so the image
    // is made first, and it has to be set before the first call that uses C:.
    setenv("STAVEMARK_DRIVES", ("C=" + dir.file("stage") + ",fixed,image=" + disk.path + "@63").c_str(), 1);
    // The same partition given in bytes: 63 sectors of 512 are 32,256.
    ASSERT_TRUE(fat.Open(disk.path, 63 * 512));
  }
  void TearDown() override { unsetenv("STAVEMARK_DRIVES"); }

  // Data clusters are numbered from 2, so a first cluster below that means the file has none, as
  // with an empty file. That and a name not found both give an empty chain. The tests also call
  // this while the file is still open for writing.
  std::vector<uint32_t> Chain(const std::vector<std::u16string>& path) {
    win32::FatEntry e;
    if (!fat.Find(path, &e) || e.firstCluster < 2) return {};
    return fat.Chain(e.firstCluster);
  }
  std::string Read(const std::string& path) { return stvtest::read_file(disk.volume(1), GetParam().kind, path); }
  void ExpectClean() {
    stvtest::CheckResult check = stvtest::check_fs(disk.volume(1), GetParam().kind);
    EXPECT_TRUE(check.clean) << check.output;
  }
  // The same size and seed give the same bytes, since the standard fixes what mt19937 yields. A
  // test can thus make the expected content again instead of keeping it.
  static std::string Pattern(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
  }
  static void Write(HANDLE h, const std::string& bytes) {
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr));
    ASSERT_EQ(done, bytes.size());
  }

  stvtest::TempDir dir;
  stvtest::DiskImage disk;
  win32::FatImage fat;
};

TEST_P(ImageDrive, FileWrittenBlockByBlockKeepsItsClusters) {
  const uint32_t c = fat.ClusterBytes();
  HANDLE h = CreateFileW(u"C:\\dir\\map.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string expected;
  std::vector<uint32_t> before;
  for (uint32_t block = 0; block < 6; ++block) {
    // One piece fills exactly one cluster, so the chain has to grow by one in each round.
    const std::string piece = Pattern(c, block);
    Write(h, piece);
    expected += piece;
    if (block == 2) {
      // Another file between: the next clusters of ours lie behind it.
      HANDLE other = CreateFileW(u"C:\\other.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      // One byte more than a cluster, so the other file takes two.
      Write(other, Pattern(c + 1, 99));
      CloseHandle(other);
    }
    const std::vector<uint32_t> now = Chain({u"dir", u"map.bin"});
    // Stops here on a wrong length, which also keeps the comparison below from reading past the
    // end of "now": "before" has one cluster less.
    ASSERT_EQ(now.size(), block + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), now.begin())) << "block " << block;
    before = now;
  }
  // Over the middle, then past the end with a gap of zeros, inside the last cluster's slack.
  SetFilePointer(h, c + 10, nullptr, FILE_BEGIN);
  Write(h, "middle");
  expected.replace(c + 10, 6, "middle");
  // The file is 6 * c bytes long here, so the write starts 5 bytes behind its end and goes into a
  // seventh cluster. The 5 skipped bytes have to read as zeros, whatever the cluster held before.
  SetFilePointer(h, 6 * c + 5, nullptr, FILE_BEGIN);
  Write(h, "tail");
  expected += std::string(5, '\0') + "tail";
  CloseHandle(h);
  const std::vector<uint32_t> last = Chain({u"dir", u"map.bin"});
  // Only the first six clusters are compared; "last" is longer by the one added for the tail.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), last.begin()));
  EXPECT_EQ(Read("DIR/MAP.BIN"), expected);
  EXPECT_EQ(Read("OTHER.TXT"), Pattern(c + 1, 99));
  // One entry with its lower-case name as created: the writes left no second entry behind.
  EXPECT_EQ(stvtest::list_folder(disk.volume(1), GetParam().kind, "DIR"), std::vector<std::string>{"map.bin"});
  ExpectClean();
}

TEST_P(ImageDrive, ControlCallAnswersTheFileClustersAsRuns) {
  const stvtest::WindowsFlavour nt("nt");  // ntdll is NT's
  const uint32_t c = fat.ClusterBytes();
  HANDLE h = CreateFileW(u"C:\\runs.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  // Two clusters, then one for the other file, then three more: the file has five clusters in two
  // runs, VCN 0 to 1 and VCN 2 to 4.
  Write(h, Pattern(2 * c, 1));
  HANDLE other = CreateFileW(u"C:\\between.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  Write(other, "x");
  CloseHandle(other);
  Write(h, Pattern(3 * c, 2));
  const std::vector<uint32_t> chain = Chain({u"runs.bin"});
  ASSERT_EQ(chain.size(), 5u);
  // Exactly one foreign cluster lies between the runs. With the first run at 10 and 11, the other
  // file has 12 and the second run starts at 13.
  ASSERT_EQ(chain[1] + 1, chain[2] - 1) << "the second run starts behind the other file";

  auto ntFsControlFile = reinterpret_cast<decltype(&NtFsControlFile)>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll"), "NtFsControlFile")));
  ASSERT_NE(ntFsControlFile, nullptr);
  auto ask = [&](int64_t vcn, std::vector<uint8_t>& out) {
    IO_STATUS_BLOCK status{};
    return ntFsControlFile(h, nullptr, nullptr, nullptr, &status, FSCTL_GET_RETRIEVAL_POINTERS, &vcn, 8,
                           out.data(), static_cast<ULONG>(out.size()));
  };
  // The answer has a head of 16 bytes, with the run count at 0 and the starting VCN at 8, and then
  // 16 bytes a run: the next VCN and the cluster. One run takes 32 bytes, two take 48.
  std::vector<uint8_t> one(32), both(48);
  // An overflow still fills the buffer: the first run is there, and the status says that more
  // follow.
  EXPECT_EQ(ask(1, one), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(le::get32(one.data()), 1u);
  EXPECT_EQ(le::get64(one.data() + 8), 0u);   // the run holding VCN 1 starts at 0
  EXPECT_EQ(le::get64(one.data() + 16), 2u);  // next VCN
  // The call counts clusters from the start of the data area, while the FAT numbers the same
  // clusters from 2.
  EXPECT_EQ(le::get64(one.data() + 24), chain[0] - 2);
  EXPECT_EQ(ask(0, both), 0);
  EXPECT_EQ(le::get32(both.data()), 2u);
  EXPECT_EQ(le::get64(both.data() + 32), 5u);
  EXPECT_EQ(le::get64(both.data() + 40), chain[2] - 2);
  // VCN 4 lies in the last run, so one slot is enough and there is no overflow. The answer starts
  // at 2, where that run begins, and not at the VCN asked for.
  EXPECT_EQ(ask(4, one), 0);
  EXPECT_EQ(le::get64(one.data() + 8), 2u);
  // Five clusters are VCN 0 to 4, so 5 is the first one past the end.
  EXPECT_EQ(ask(5, one), STATUS_END_OF_FILE);
  // Room for the head but not for a single run, which is a different error from having room for
  // some.
  std::vector<uint8_t> tiny(16);
  EXPECT_EQ(ask(0, tiny), STATUS_BUFFER_TOO_SMALL);
  CloseHandle(h);

  // A file of a host folder has no clusters to tell.
  const std::string plain = dir.file("plain.txt");
  std::ofstream(plain) << "plain";
  HANDLE host = CreateFileW(win32::Utf8ToWide("Z:" + plain).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  int64_t vcn = 0;
  IO_STATUS_BLOCK status{};
  EXPECT_EQ(ntFsControlFile(host, nullptr, nullptr, nullptr, &status, FSCTL_GET_RETRIEVAL_POINTERS, &vcn, 8,
                            one.data(), 32),
            STATUS_INVALID_DEVICE_REQUEST);
  CloseHandle(host);
}

TEST_P(ImageDrive, RenameKeepsTheClustersAndRefusesWhatWindowsRefuses) {
  HANDLE h = CreateFileW(u"C:\\dir\\__tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  // 3000 bytes take more than one cluster in each kind: three of 1024, two of 2048 or six of 512.
  // The whole chain is compared, not just its start.
  Write(h, Pattern(3000, 5));
  CloseHandle(h);
  const std::vector<uint32_t> chain = Chain({u"dir", u"__tmp"});
  EXPECT_EQ(MoveFileExW(u"C:\\dir\\__tmp", u"C:\\first.txt", 0), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // Replacing is allowed here, so the refusal can only come from the target lying on another
  // drive.
  EXPECT_EQ(MoveFileExW(u"C:\\dir\\__tmp", u"Z:\\tmp\\elsewhere", MOVEFILE_REPLACE_EXISTING), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  // Works only if the two refused moves left the source where it was.
  ASSERT_TRUE(MoveFileExW(u"C:\\dir\\__tmp", u"C:\\dir\\x.bin", 0));
  EXPECT_EQ(Chain({u"dir", u"x.bin"}), chain);
  // The old FIRST.TXT had a cluster of its own. It has to be freed when the entry is replaced, or
  // the check at the end would find it lost.
  ASSERT_TRUE(MoveFileExW(u"C:\\dir\\x.bin", u"C:\\first.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Chain({u"first.txt"}), chain);
  EXPECT_EQ(Read("FIRST.TXT"), Pattern(3000, 5));
  EXPECT_EQ(GetFileAttributesW(u"C:\\dir\\x.bin"), INVALID_FILE_ATTRIBUTES);
  ExpectClean();
}

// The sizes fit the cluster counts that tell the FAT widths apart: 4 MiB in 1024-byte clusters is
// at most 4096, less what lies before the data, and so under the FAT12 limit of 4085; 16 MiB in
// 2048 gives about 8,000; 48 MiB in 512 gives over 65,525.
INSTANTIATE_TEST_SUITE_P(Kinds, ImageDrive,
                         ::testing::Values(Kind{FsKind::Fat12, 4 << 20, 1024}, Kind{FsKind::Fat16, 16 << 20, 2048},
                                           Kind{FsKind::Fat32, 48 << 20, 512}),
                         [](const auto& info) { return std::string(stvtest::fs_name(info.param.kind)); });

// Free space and chain links are read from the FAT a megabyte at a time: on
// a FAT32 volume whose FAT is larger than that, the free count is fsck.fat's,
// the last cluster's entry counts, and a file's second cluster has a
// predecessor while its first has none.
TEST(ImageDriveFat, FreeClustersCoverTheWholeFat) {
  stvtest::TempDir dir;
  // 512-byte clusters on 160 MiB: some 320,000 entries, a FAT of 1.25 MiB.
  const stvtest::DiskImage disk = stvtest::make_disk(
      dir.file("disk.img"), 160 << 20,
      {{.start = 63, .fs = stvtest::FsSpec{.kind = FsKind::Fat32, .cluster_size = 512,
                                           .files = {stvtest::File("TWO.BIN", std::string(1000, 't'))}}}});
  win32::FatImage fat;
  ASSERT_TRUE(fat.Open(disk.path, 63 * 512));
  // A FAT32 entry has 4 bytes. If the FAT fitted in one megabyte, the rest of the test would not
  // reach the second read.
  ASSERT_GT(uint64_t{fat.ClusterCount()} * 4, uint64_t{1} << 20);

  stvtest::RunResult check;
  {
    stvtest::VolumeFile copy(disk.volume(1));
    check = stvtest::run({"fsck.fat", "-n", copy.path()});
  }
  std::smatch m;
  // fsck.fat ends with the used and the total clusters as "used/total clusters", so the free count
  // is the second number less the first.
  ASSERT_TRUE(std::regex_search(check.out, m, std::regex(R"((\d+)/(\d+) clusters)"))) << check.output();
  EXPECT_EQ(fat.FreeClusters(), std::stoul(m[2]) - std::stoul(m[1]));

  win32::FatEntry two;
  ASSERT_TRUE(fat.Find({u"TWO.BIN"}, &two));
  const std::vector<uint32_t> chain = fat.Chain(two.firstCluster);
  // 1000 bytes in 512-byte clusters make two, the least that gives one cluster with a predecessor
  // and one without.
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_FALSE(fat.HasPredecessor(chain[0]));
  EXPECT_TRUE(fat.HasPredecessor(chain[1]));

  const uint32_t free = fat.FreeClusters();
  // Numbering starts at 2, so the last cluster is the count plus 1: with 100 clusters they run
  // from 2 to 101.
  const uint32_t last = fat.ClusterCount() + 1;
  // A nonzero entry makes the cluster a used one, so the free count has to drop by one. A count
  // that stopped short of the FAT's end would not change.
  ASSERT_TRUE(fat.Link(last, 0x0FFFFFFF));
  EXPECT_EQ(fat.FreeClusters(), free - 1);
  // The link is stored in the entry of chain[1], far from the entry of "last" itself, so the
  // search for a predecessor has to go through the FAT and not just look near the cluster asked
  // for.
  ASSERT_TRUE(fat.Link(chain[1], last));
  EXPECT_TRUE(fat.HasPredecessor(last));
}

}  // namespace
