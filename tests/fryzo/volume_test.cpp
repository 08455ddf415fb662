// fryzo stand-in: volumes over the partitions, letters, open files and locks.
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "library/endian.h"
#include "tests/fryzo/fryzo_fixture.h"

namespace fryzo_test {
namespace {

using stvtest::PartitionSpec;

// Two primaries and an extended partition with three logicals.
std::vector<PartitionSpec> five_volumes() {
  // Logical partitions are numbered from 5 however many primary slots are in use, hence the
  // explicit number. The two entries after it are looked up as 6 and 7 below.
  return {{.size = 4096, .type = 0x06}, {.size = 4096, .type = 0x07}, {.type = 0x05},
          {.number = 5, .size = 2048, .type = 0x83}, {.size = 2048, .type = 0x0B}, {.type = 0x82}};
}

TEST_F(FryzoTest, VolumesAreThePartitionsOfEveryDrive) {
  std::string a = dir.file("a.img"), b = dir.file("b.img"), empty = dir.file("empty.img");
  stvtest::DiskImage disk = stvtest::make_disk(a, 16 << 20, five_volumes());
  stvtest::make_disk(empty, 1 << 20, {});
  stvtest::DiskImage second = stvtest::make_disk(b, 4 << 20, {{.size = 2048, .type = 0x0C}});
  start({a, empty, b});
  // Five volumes come from the first image, none from the empty one and one from the last. The
  // extended partition is only a container and gets no volume.
  ASSERT_EQ(volume_count(), 6u);
  struct Expect {
    uint32_t drive;
    int partition;
    const stvtest::DiskImage* disk;
  };
  // The empty image still takes drive index 2, so the last volume reports drive 3. Volumes are
  // numbered from 1, by drive and then by partition.
  const Expect expected[] = {{1, 1, &disk}, {1, 2, &disk}, {1, 5, &disk}, {1, 6, &disk}, {1, 7, &disk}, {3, 1, &second}};
  for (uint32_t i = 0; i < 6; ++i) {
    SbVolumeExtent extent{};
    SbVolumeInfo info = volume_info(open_volume(i + 1), &extent);
    const stvtest::Partition& p = expected[i].disk->partition(expected[i].partition);
    EXPECT_EQ(extent.driveIndex, expected[i].drive) << i;
    EXPECT_EQ(extent.firstSector, p.start) << i;
    EXPECT_EQ(extent.sectorCount, p.size) << i;
    EXPECT_EQ(info.sectorCount, p.size) << i;
    EXPECT_EQ(info.bytesPerSector, 512u);
    EXPECT_EQ(info.extentsSize, sizeof(SbVolumeExtent));
    EXPECT_EQ(info.volumeNumber, i + 1);
  }
}

TEST_F(FryzoTest, ExtentSizeIsAskedFirst) {
  std::string path = dir.file("disk.img");
  stvtest::make_disk(path, 4 << 20, {{.size = 2048}});
  start({path});
  sbHandle v = open_volume(1);
  // Without an extent buffer the call reports the bytes needed, 24 for one extent. A buffer that
  // is too short is refused, and the needed size is written back over the 16 passed in.
  SbVolumeInfo info = volume_info(v, nullptr);
  EXPECT_EQ(info.extentsSize, 24u);
  SbVolumeExtent extent{};
  info.extents = &extent;
  info.extentsSize = 16;
  EXPECT_EQ(sbGetVolumeInfo(v, &info), SB_ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(info.extentsSize, 24u);
  // The buffer and its size are valid by now, so only the record size can cause the refusal.
  info.size = 952;  // the 32-bit size is not this build's record
  EXPECT_EQ(sbGetVolumeInfo(v, &info), SB_ERROR_INVALID_PARAMETER);
}

TEST_F(FryzoTest, SpannedVolumeReportsEveryExtent) {
  std::string a = dir.file("a.img"), b = dir.file("b.img");
  stvtest::DiskImage first = stvtest::make_disk(a, 4 << 20, {{.size = 2048}});
  stvtest::DiskImage second = stvtest::make_disk(b, 4 << 20, {{.size = 2048}});
  // The volume is identified by its image and first sector, and gains a second extent on the other
  // drive.
  fryzo::set_volume(a, first.partition(1).start, {.extra_extents = {{b, second.partition(1).start, 2048}}});
  start({a, b});
  sbHandle v = open_volume(1);
  SbVolumeInfo info = volume_info(v, nullptr);
  ASSERT_EQ(info.extentsSize, 48u);
  SbVolumeExtent extents[2]{};
  info.extents = extents;
  // Room for one extent of two is still an error; the list is not cut short to fit. Two extents
  // need 2 * 24 = 48 bytes.
  info.extentsSize = 24;
  EXPECT_EQ(sbGetVolumeInfo(v, &info), SB_ERROR_INSUFFICIENT_BUFFER);
  info.extentsSize = sizeof extents;
  ASSERT_EQ(sbGetVolumeInfo(v, &info), SB_OK);
  EXPECT_EQ(extents[0].driveIndex, 1u);
  EXPECT_EQ(extents[1].driveIndex, 2u);
  EXPECT_EQ(extents[1].firstSector, second.partition(1).start);
  // The partition lent as an extra extent remains a volume of its own, with a single extent.
  EXPECT_EQ(volume_info(open_volume(2), nullptr).extentsSize, 24u);
}

TEST_F(FryzoTest, DamagedTablesGiveOnlySoundVolumes) {
  std::string path = dir.file("disk.img");
  stvtest::DiskImage disk = stvtest::make_disk(path, 8 << 20, {{.size = 2048}, {.type = 0x05}, {.number = 5, .size = 1024}, {.size = 1024}});
  // Link the second EBR back to the first: the chain loops.
  uint64_t ext = disk.partition(2).start;
  // A partition table starts at byte 446 of its sector with 16-byte entries. In an extended boot
  // record the second entry links to the next record, its start counted from the beginning of the
  // extended partition.
  std::string link = stvtest::read_bytes(path, ext * 512 + 446 + 16, 16);
  uint64_t second_ebr = ext + le::get32(link.data() + 8);
  link[4] = 0x05;
  // A relative start of 0 leads back to the first record. Type 0x05 and a size other than zero
  // keep the entry looking like a real link.
  le::put32(link.data() + 8, 0);
  le::put32(link.data() + 12, 1);
  stvtest::write_bytes(path, second_ebr * 512 + 446 + 16, link);
  // And give the first primary a size past the end of the disk.
  std::string huge(4, '\0');
  le::put32(huge.data(), 0x7FFFFFFF);
  // Bytes 12 to 15 of an entry hold its sector count. 0x7FFFFFFF is far beyond this disk's 16384
  // sectors.
  stvtest::write_bytes(path, 446 + 12, huge);
  start({path});
  // The oversized primary is left out rather than shortened, and the loop must neither hang the
  // walk nor list a logical twice. Logicals 5 and 6 remain, as volumes 1 and 2.
  ASSERT_EQ(volume_count(), 2u);
  for (uint32_t i : {1u, 2u}) {
    SbVolumeExtent extent{};
    volume_info(open_volume(i), &extent);
    EXPECT_EQ(extent.firstSector, disk.partition(4 + i).start);
  }
}

TEST_F(FryzoTest, LettersAndPathsName) {
  std::string path = dir.file("disk.img");
  stvtest::DiskImage disk = stvtest::make_disk(path, 8 << 20, {{.size = 2048}, {.size = 2048}});
  fryzo::set_volume(path, disk.partition(1).start, {.letter = 'D', .mount_point = dir.path() + "/mnt"});
  start({path});
  uint32_t free = sbGetFreeLetters();
  // Bit 0 is A:, so D: is bit 3 and E: is bit 4. A set bit means the letter is free.
  EXPECT_EQ(free & (1u << ('D' - 'A')), 0u);
  EXPECT_NE(free & (1u << ('E' - 'A')), 0u);
  EXPECT_EQ(free & 3u, 0u);  // never A: or B:

  sbHandle first = open_volume(1), second = open_volume(2);
  EXPECT_EQ(volume_info(first, nullptr).letter, 'D');
  EXPECT_EQ(sbSetVolumeLetter(second, 'D'), SB_ERROR_ALREADY_ASSIGNED);
  EXPECT_EQ(sbSetVolumeLetter(second, '?'), SB_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(sbSetVolumeLetter(second, 'E'), SB_OK);
  EXPECT_EQ(sbGetFreeLetters() & (1u << ('E' - 'A')), 0u);

  uint32_t number = 0;
  // The letter matches in either case, and the file need not exist, since the test never creates
  // it.
  EXPECT_EQ(sbGetVolumeNumber(u"e:\\backup\\x.vkz", &number), SB_OK);
  EXPECT_EQ(number, volume_info(second, nullptr).volumeNumber);
  std::string host = dir.path() + "/mnt/sub/file";
  // Widening char by char is right only for ASCII, which the temporary folder's path has to be.
  std::u16string host16(host.begin(), host.end());
  // A path below the mount point belongs to the volume mounted there, at any depth.
  EXPECT_EQ(sbGetVolumeNumber(host16.c_str(), &number), SB_OK);
  EXPECT_EQ(number, volume_info(first, nullptr).volumeNumber);
  // Z: is the host's root in the Windows stand-in.
  std::u16string windows16 = u"Z:" + host16;
  for (char16_t& c : windows16)
    if (c == u'/') c = u'\\';
  // Cleared because the same number is expected again; a value left from the lookup above would
  // hide a call that wrote nothing.
  number = 0;
  EXPECT_EQ(sbGetVolumeNumber(windows16.c_str(), &number), SB_OK);
  EXPECT_EQ(number, volume_info(first, nullptr).volumeNumber);
  EXPECT_EQ(sbGetVolumeNumber(u"Q:\\", &number), SB_ERROR_NOT_FOUND);
  // "/mntx" begins with the text "/mnt" but is a different folder, so the mount point must match
  // whole path components.
  std::string other = dir.path() + "/mntx";
  std::u16string other16(other.begin(), other.end());
  EXPECT_EQ(sbGetVolumeNumber(other16.c_str(), &number), SB_ERROR_NOT_FOUND);
}

TEST_F(FryzoTest, VolumeInUseCannotBeLockedUntilDismounted) {
  std::string path = dir.file("disk.img");
  stvtest::DiskImage disk = stvtest::make_disk(path, 8 << 20, {{.size = 2048}});
  fryzo::set_volume(path, disk.partition(1).start,
                    {.letter = 'F', .mounted = true, .open_files = {{1234, {u"F:\\a.txt", u"F:\\b.doc"}}, {77, {u"F:\\c"}}}});
  start({path});
  sbHandle v = open_volume(1);
  EXPECT_EQ(volume_info(v, nullptr).flags, SB_VOLUME_MOUNTED);
  // The volume is mounted and has open files. The same call succeeds further down, once the
  // dismount has cleared both.
  EXPECT_EQ(sbLockVolume(v, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION);

  uint32_t size = 0;
  // A null buffer asks for the size alone; the second call below fills a block of that size.
  ASSERT_EQ(sbGetVolumeOpenedFiles(v, &size, nullptr), SB_OK);
  std::u16string names = u"F:\\a.txt";
  names += u'\0';
  names += u"F:\\b.doc";
  names += u'\0';
  std::vector<uint8_t> expected(4);
  // The block starts with the number of processes. Each process follows as a 32-bit id, its UTF-16
  // names each ended by a zero unit, and one more zero unit to close the list.
  le::put32(expected.data(), 2);
  auto put_process = [&](uint32_t pid, const std::u16string& units) {
    size_t at = expected.size();
    // The extra unit is the closing zero, which resize already fills in. Process 1234 takes 4 + 2
    // * 19 = 42 bytes and process 77 takes 4 + 2 * 6 = 16, so the block has 4 + 42 + 16 = 62.
    expected.resize(at + 4 + 2 * (units.size() + 1));
    le::put32(expected.data() + at, pid);
    for (size_t i = 0; i < units.size(); ++i) le::put16(expected.data() + at + 4 + 2 * i, units[i]);
  };
  put_process(1234, names);
  put_process(77, std::u16string(u"F:\\c") + u'\0');
  ASSERT_EQ(size, expected.size());
  std::vector<uint8_t> block(size);
  ASSERT_EQ(sbGetVolumeOpenedFiles(v, &size, block.data()), SB_OK);
  EXPECT_EQ(block, expected);

  EXPECT_EQ(sbDismountVolume(v), SB_OK);
  EXPECT_EQ(volume_info(v, nullptr).flags, 0u);
  ASSERT_EQ(sbGetVolumeOpenedFiles(v, &size, nullptr), SB_OK);
  // With nothing open the size is 0; not even the process count is reported.
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(sbLockVolume(v, SB_LOCK_EXCLUSIVE), SB_OK);
  EXPECT_EQ(sbUnlockVolume(v), SB_OK);
  // Locks do not go below zero: an unlock without a lock is an error.
  EXPECT_EQ(sbUnlockVolume(v), SB_ERROR_NOT_LOCKED);
}

TEST_F(FryzoTest, LocksOfTwoHandles) {
  std::string path = dir.file("disk.img");
  stvtest::make_disk(path, 8 << 20, {{.size = 2048}});
  start({path});
  sbHandle a = open_volume(1), b = open_volume(1);
  EXPECT_EQ(sbLockVolume(a, SB_LOCK_SHARED), SB_OK);
  EXPECT_EQ(sbLockVolume(b, SB_LOCK_SHARED), SB_OK);
  // The shared lock of the other handle stands in the way of the upgrade, which works once that
  // handle unlocks.
  EXPECT_EQ(sbLockVolume(b, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION);
  EXPECT_EQ(sbUnlockVolume(a), SB_OK);
  EXPECT_EQ(sbLockVolume(b, SB_LOCK_EXCLUSIVE), SB_OK);  // its own shared lock does not count
  EXPECT_EQ(sbLockVolume(a, SB_LOCK_SHARED), SB_ERROR_SHARING_VIOLATION);
  EXPECT_EQ(sbLockVolume(a, SB_LOCK_EXCLUSIVE), SB_ERROR_SHARING_VIOLATION);
  // The mode is judged before the conflict: the other handle holds the exclusive lock at this
  // point, yet the answer is about the parameter.
  EXPECT_EQ(sbLockVolume(a, 3), SB_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(sbClose(b), SB_OK);  // closing gives the locks up
  EXPECT_EQ(sbLockVolume(a, SB_LOCK_EXCLUSIVE), SB_OK);
}

TEST_F(FryzoTest, CreateDeleteAndCommitFollowTheTable) {
  std::string path = dir.file("disk.img");
  stvtest::DiskImage disk = stvtest::make_disk(path, 8 << 20, {{.size = 2048}});
  start({path});
  sbHandle d = open_drive(1);
  ASSERT_EQ(volume_count(), 1u);

  // A new partition: the commit brings its volume, and creating it finds that one.
  stvtest::DiskImage grown = stvtest::write_table(path, {{.size = 2048}, {.size = 4096}});
  ASSERT_EQ(sbInvalidateDrive(d, nullptr), SB_OK);
  ASSERT_EQ(volume_count(), 2u);
  uint32_t number = 0;
  sbHandle created = nullptr;
  // The start is that of a partition which already has its volume, so the call returns that volume
  // and gives it the letter instead of adding another. The count is 3 only after the next create.
  ASSERT_EQ(sbCreateVolume(d, static_cast<uint32_t>(grown.partition(2).start), 0, 4096, 0, &number, 'G', 0, 0, &created),
            SB_OK);
  EXPECT_EQ(number, volume_info(open_volume(2), nullptr).volumeNumber);
  EXPECT_EQ(volume_info(created, nullptr).letter, 'G');
  EXPECT_EQ(sbCreateVolume(d, 8000, 0, 1000, 0, &number, 0, 0, 0, &created), SB_OK);
  EXPECT_EQ(volume_count(), 3u);
  // 16000 + 1000 = 17000 passes the disk's 8 MiB, or 16384 sectors.
  EXPECT_EQ(sbCreateVolume(d, 16000, 0, 1000, 0, &number, 0, 0, 0, &created), SB_ERROR_SECTOR_NOT_FOUND);

  sbHandle first = open_volume(1);
  EXPECT_EQ(sbDeleteVolume(first), SB_OK);
  EXPECT_EQ(volume_count(), 2u);
  // Deleting the volume makes its open handle useless for other calls, but the handle must still
  // be closed and that succeeds.
  EXPECT_EQ(sbLockVolume(first, SB_LOCK_SHARED), SB_ERROR_INVALID_HANDLE);
  EXPECT_EQ(sbClose(first), SB_OK);

  // Dropping the partitions from the table drops their volumes at the next commit.
  stvtest::write_table(path, {});
  ASSERT_EQ(sbInvalidateDrive(d, nullptr), SB_OK);
  // The count falls from 2 to 0, so the volume made at sector 8000, which never had a table entry,
  // goes as well.
  EXPECT_EQ(volume_count(), 0u);
}

TEST_F(FryzoTest, StatisticsCountSectorsWritten) {
  std::string path = dir.file("disk.img");
  stvtest::DiskImage disk = stvtest::make_disk(path, 8 << 20, {{.size = 2048}, {.size = 2048}});
  start({path});
  sbHandle v = open_volume(1);
  std::vector<uint8_t> buf(512 * 8);
  // Four sectors before the volume, four inside it.
  uint32_t start_sector = static_cast<uint32_t>(disk.partition(1).start) - 4;
  ASSERT_EQ(sbWriteDrive(open_drive(1), start_sector, 0, 8, buf.data()), SB_OK);
  SbVolumeStat stat{};
  stat.size = sizeof stat;
  ASSERT_EQ(sbGetVolumeStat(v, &stat), SB_OK);
  // The write crosses the volume's first sector, and only the four of its eight sectors that fall
  // inside are counted. The value is in sectors, not bytes.
  EXPECT_EQ(stat.value, 4u);
  stat.size = 0;
  EXPECT_EQ(sbGetVolumeStat(v, &stat), SB_ERROR_INVALID_PARAMETER);
}

}  // namespace
// A program started as a process of its own takes its settings from the file
// named by STAVEMARK_FRYZO: bad sectors, volume state, open files, start result.
TEST_F(FryzoTest, SettingsFileDrivesASeparateProcess) {
  std::string path = dir.file("disk.img");
  stvtest::DiskImage disk = stvtest::make_disk(path, 8 << 20, {{.size = 2048}});
  const uint64_t start_sector = disk.partition(1).start;
  std::string settings = dir.file("fryzo.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the library reads it. The last two lines are malformed on purpose and must not
  // keep the lines before them from taking effect.
  std::ofstream(settings) << "# test settings\n"
                          << "bad " << path << " 5\n"
                          << "volume " << path << " " << start_sector << " E 1 " << dir.path() << "/store\n"
                          << "invalidate " << path << " 3010\n"
                          << "open " << path << " " << start_sector << " 300 E:\\two words.txt\n"
                          << "open " << path << " " << start_sector << " 300 E:\\b\n"
                          << "nonsense line\n"
                          << "bad " << path << " not-a-number\n";
  setenv("STAVEMARK_FRYZO", settings.c_str(), 1);
  start({path});
  // Removed once the library has started, so that later tests in this process do not pick the
  // settings up.
  unsetenv("STAVEMARK_FRYZO");
  sbHandle d = open_drive(1);
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(sbReadDrive(d, 4, 0, 1, buffer.data()), SB_OK);
  // Only the listed sector fails; its neighbour, sector 4, reads normally.
  EXPECT_NE(sbReadDrive(d, 5, 0, 1, buffer.data()), SB_OK);
  sbHandle v = open_volume(1);
  EXPECT_EQ(volume_info(v, nullptr).flags, SB_VOLUME_MOUNTED);
  uint32_t size = 0;
  ASSERT_EQ(sbGetVolumeOpenedFiles(v, &size, nullptr), SB_OK);
  std::vector<uint8_t> block(size);
  ASSERT_EQ(sbGetVolumeOpenedFiles(v, &size, block.data()), SB_OK);
  ASSERT_GE(size, 8u);
  // The two "open" lines name the same process, so they merge into one entry with two names.
  EXPECT_EQ(le::get32(block.data()), 1u);
  EXPECT_EQ(le::get32(block.data() + 4), 300u);
  std::u16string units;
  // Names start after the count and the process id, at byte 8. The file name keeps its space
  // because the rest of the settings line is taken as the name.
  for (uint32_t at = 8; at + 1 < size; at += 2) units += static_cast<char16_t>(le::get16(block.data() + at));
  // The final two zeros are the end of the last name and the end of the process's list.
  EXPECT_EQ(units, std::u16string(u"E:\\two words.txt") + u'\0' + u"E:\\b" + u'\0' + u'\0');
  // The folder named on the volume's line lies on it; the drive's table
  // change answers what its line says.
  const std::string host = dir.path() + "/store/x.vkz";
  uint32_t number = 0;
  EXPECT_EQ(sbGetVolumeNumber(std::u16string(host.begin(), host.end()).c_str(), &number), SB_OK);
  EXPECT_EQ(number, volume_info(v, nullptr).volumeNumber);
  // This is the 3010 of the "invalidate" line, handed back by the call.
  EXPECT_EQ(sbInvalidateDrive(d, nullptr), SB_ERROR_RESTART_NEEDED);

  // Opening the stream again empties the file, so the earlier settings are gone. The next
  // initialisation reads it anew and returns the number on the "init" line.
  std::ofstream(settings) << "init 3\n";
  setenv("STAVEMARK_FRYZO", settings.c_str(), 1);
  SbInitInfo info{};
  info.size = sizeof info;
  EXPECT_EQ(sbInitLib(&info), 3u);
  unsetenv("STAVEMARK_FRYZO");
}

}  // namespace fryzo_test
