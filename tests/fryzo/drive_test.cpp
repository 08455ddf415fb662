// fryzo stand-in: drive listing, safety, drive information and sector transfer.
#include <cstdlib>
#include <cstring>

#include "tests/fryzo/fryzo_fixture.h"
#include "tests/support/windows_flavour.h"

namespace fryzo_test {
namespace {

using stvtest::make_image;

// Drives the library's drive calls against image files: listing, drive information, sector
// transfer, start answers, handle lifetime and the layout commit. Tests set a drive's or the
// library's behaviour through the fryzo control calls, start the library, open drives by number
// and compare the answers. Data written is read back from the image file itself and not through
// the library, so a wrong offset can't cancel itself out.
TEST_F(FryzoTest, ListsImagesAndRefusesEverythingElseUnderTest) {
  std::string a = make_image(dir.file("a.img"), 1 << 20);
  std::string b = make_image(dir.file("b.img"), 2 << 20);
  // A folder, a character device and a missing path are never drives; neither
  // is a real disk while STAVEMARK_TEST is set.
  start({a, dir.path(), "/dev/null", dir.file("missing.img"), "/dev/sda", b, a});
  // The image a is listed twice but counts once, and b comes second in the order of the list.
  ASSERT_EQ(drive_count(), 2u);
  SbDriveInfo info{};
  info.size = sizeof info;
  ASSERT_EQ(sbGetDriveInfo(open_drive(2), &info), SB_OK);
  EXPECT_EQ(std::u16string(info.deviceName), std::u16string(b.begin(), b.end()));
  sbHandle h = nullptr;
  // Drive numbers start at 1, so with two drives both 3 and 0 are out of range.
  EXPECT_EQ(sbOpenDrive(3, &h), SB_ERROR_NOT_FOUND);
  EXPECT_EQ(sbOpenDrive(0, &h), SB_ERROR_NOT_FOUND);
}

TEST_F(FryzoTest, NoListMeansNoDrivesInATestRun) {
  ::unsetenv("STAVEMARK_DISKS");
  // start() would list drives, so this test starts the library by hand.
  SbInitInfo info{};
  info.size = sizeof info;
  ASSERT_EQ(sbInitLib(&info), SB_OK);
  EXPECT_EQ(drive_count(), 0u);
}

TEST_F(FryzoTest, DriveInformationDefaultsAndSettings) {
  std::string plain = make_image(dir.file("plain.img"), 8 << 20);
  std::string bios = make_image(dir.file("bios.img"), 64 << 20);
  fryzo::set_drive(bios, {.heads = 16, .sectors_per_track = 63, .bios_drive = 0x81, .model = "ST3120022A",
                          .address_kind = 3, .address1 = 1, .address2 = 2, .address3 = 3});
  start({plain, bios});

  SbDriveInfo info{};
  info.size = sizeof info;
  ASSERT_EQ(sbGetDriveInfo(open_drive(1), &info), SB_OK);
  // 8 MiB / 512 = 16384 sectors.
  EXPECT_EQ(info.sectorCount, 16384u);
  EXPECT_EQ(info.heads, 255u);
  EXPECT_EQ(info.sectorsPerTrack, 63u);
  EXPECT_EQ(info.bytesPerSector, 512u);
  // With no BIOS drive number set, only the geometry is flagged as present.
  EXPECT_EQ(info.infoFlags, SB_INFO_GEOMETRY);
  EXPECT_EQ(info.biosDrive, 0u);
  EXPECT_STREQ(info.model, "Disk image plain.img");

  // Clearing drops the first drive's answers, so none can pass for the second's. It clears the
  // size too, which has to be set again before the call.
  info = {};
  info.size = sizeof info;
  ASSERT_EQ(sbGetDriveInfo(open_drive(2), &info), SB_OK);
  EXPECT_EQ(info.infoFlags, SB_INFO_GEOMETRY | SB_INFO_BIOS_REGISTERS | SB_INFO_BIOS_EXTENDED);
  EXPECT_EQ(info.biosDrive, 0x81u);
  EXPECT_STREQ(info.model, "ST3120022A");
  EXPECT_EQ(info.addressKind, 3);
  EXPECT_EQ(info.address2, 2u);
  // 131072 sectors / (16 x 63) = 130 cylinders: last cylinder 129 in CH and CL bits 6-7.
  EXPECT_EQ(info.biosCX, (129 << 8) | 63);
  // Heads count from 0, so the last of 16 is 15.
  EXPECT_EQ(info.biosDH, 15);
  uint64_t sectors;
  // Copied bytewise, as a 64-bit value at offset 19 need not be aligned.
  std::memcpy(&sectors, info.biosParameters + 19, 8);
  EXPECT_EQ(sectors, 131072u);
  // Low byte first: 0x00 and 0x02 make 512.
  EXPECT_EQ(info.biosParameters[27] | info.biosParameters[28] << 8, 512);
}

TEST_F(FryzoTest, ReadsAndWritesAreTheImageBytes) {
  std::string path = make_image(dir.file("disk.img"), 1 << 20);
  stvtest::write_bytes(path, 512 * 7, std::string(512, 'A'));
  start({path});
  sbHandle d = open_drive(1);
  std::vector<uint8_t> buf(1024);
  // Two sectors from 7 on: the first holds the letters written above, the second is still zero.
  ASSERT_EQ(sbReadDrive(d, 7, 0, 2, buf.data()), SB_OK);
  EXPECT_EQ(buf[0], 'A');
  EXPECT_EQ(buf[511], 'A');
  EXPECT_EQ(buf[512], 0);
  std::memset(buf.data(), 'Z', buf.size());
  ASSERT_EQ(sbWriteDrive(d, 100, 0, 2, buf.data()), SB_OK);
  EXPECT_EQ(stvtest::read_bytes(path, 100 * 512, 1024), std::string(1024, 'Z'));
}

// One transfer and its expected answers. The start sector is a 64-bit number passed in two halves,
// so start_high 1 means sector 2^32.
struct TransferCase {
  const char* name;
  uint32_t start_low, start_high, count;
  uint32_t read_answer, write_answer;
};

TEST_F(FryzoTest, TransfersOutsideTheDriveOrOnBadSectorsFail) {
  std::string path = make_image(dir.file("disk.img"), 1 << 20);  // 2048 sectors
  fryzo::set_drive(path, {.bad_sectors = {1000}});
  start({path});
  sbHandle d = open_drive(1);
  std::vector<uint8_t> buf(512 * 16);
  // The bad sector is 1000: ten sectors from 995 reach 1004 and cross it, ten from 990 end at 999.
  // In 32 bits 2000 + 0xFFFFFFFF wraps to 1999, which would look like a place inside the drive, so
  // the range check must not wrap. A count of 0 succeeds even past the end.
  const TransferCase cases[] = {
      {"last sector", 2047, 0, 1, SB_OK, SB_OK},
      {"one past the end", 2047, 0, 2, SB_ERROR_SECTOR_NOT_FOUND, SB_ERROR_SECTOR_NOT_FOUND},
      {"high half", 0, 1, 1, SB_ERROR_SECTOR_NOT_FOUND, SB_ERROR_SECTOR_NOT_FOUND},
      {"wrapping count", 2000, 0, 0xFFFFFFFF, SB_ERROR_SECTOR_NOT_FOUND, SB_ERROR_SECTOR_NOT_FOUND},
      {"bad sector inside", 995, 0, 10, SB_ERROR_CRC, SB_ERROR_CRC},
      {"before the bad sector", 990, 0, 10, SB_OK, SB_OK},
      {"nothing", 5000, 0, 0, SB_OK, SB_OK},
  };
  for (const TransferCase& c : cases) {
    // The wrapping case never touches the buffer: it is refused first.
    EXPECT_EQ(sbReadDrive(d, c.start_low, c.start_high, c.count, buf.data()), c.read_answer) << c.name;
    // Where the read succeeded, this puts the same sectors back, so the rows don't disturb each
    // other.
    EXPECT_EQ(sbWriteDrive(d, c.start_low, c.start_high, c.count, buf.data()), c.write_answer) << c.name;
  }
}

TEST_F(FryzoTest, ReadOnlyDriveRefusesWrites) {
  std::string path = make_image(dir.file("disk.img"), 1 << 20);
  fryzo::set_drive(path, {.read_only = true});
  start({path});
  std::vector<uint8_t> buf(512, 1);
  EXPECT_EQ(sbWriteDrive(open_drive(1), 0, 0, 1, buf.data()), SB_ERROR_ACCESS_DENIED);
  // The buffer held ones, so a zero here shows that the refused write left the first byte alone.
  EXPECT_EQ(stvtest::read_bytes(path, 0, 1), std::string(1, '\0'));
}

TEST_F(FryzoTest, LargeSectorsAndDrivesPastFourGigasectors) {
  // Eight sectors more than a 32-bit sector number can reach.
  std::string big = make_image(dir.file("big.img"), (uint64_t(1) << 32) * 512 + 8 * 512);
  std::string wide = make_image(dir.file("wide.img"), 1 << 20);
  fryzo::set_drive(wide, {.sector_size = 4096});
  start({big, wide});
  SbDriveInfo info{};
  info.size = sizeof info;
  ASSERT_EQ(sbGetDriveInfo(open_drive(1), &info), SB_OK);
  EXPECT_EQ(info.sectorCount, (uint64_t(1) << 32) + 8);
  std::vector<uint8_t> buf(4096, 'Q');
  // High half 1 and low half 5 name sector 2^32 + 5; losing the high half would write sector 5
  // instead. One sector here takes only 512 of the buffer's 4096 bytes.
  ASSERT_EQ(sbWriteDrive(open_drive(1), 5, 1, 1, buf.data()), SB_OK);
  EXPECT_EQ(stvtest::read_bytes(big, ((uint64_t(1) << 32) + 5) * 512, 512), std::string(512, 'Q'));

  info = {};
  info.size = sizeof info;
  ASSERT_EQ(sbGetDriveInfo(open_drive(2), &info), SB_OK);
  EXPECT_EQ(info.bytesPerSector, 4096u);
  // 1 MiB / 4096 = 256: the count is in the drive's own sectors, and so are the transfer positions
  // below.
  EXPECT_EQ(info.sectorCount, 256u);
  ASSERT_EQ(sbWriteDrive(open_drive(2), 3, 0, 1, buf.data()), SB_OK);
  EXPECT_EQ(stvtest::read_bytes(wide, 3 * 4096, 4096), std::string(4096, 'Q'));
}

TEST_F(FryzoTest, StartAnswersAndSystemFlags) {
  std::string path = make_image(dir.file("disk.img"), 1 << 20);
  stvtest::set_disks({path});
  SbInitInfo info{};
  // One byte short of the structure is refused.
  info.size = sizeof info - 1;
  EXPECT_EQ(sbInitLib(&info), SB_ERROR_INVALID_PARAMETER);

  fryzo::set_library({.init_result = 5});
  info.size = sizeof info;
  EXPECT_EQ(sbInitLib(&info), 5u);

  // The injected answer 5 has to be gone with these settings, since start() expects SB_OK.
  fryzo::set_library({.conditions = SB_CONDITION_READ_ONLY});
  stvtest::WindowsFlavour flavour("9x");
  info = start({path});
  EXPECT_EQ(info.conditions, SB_CONDITION_READ_ONLY);
  EXPECT_EQ(info.systemFlags, SB_SYSTEM_WIN9X);
  flavour.use("nt");
  // Started again with no sbDoneLib() between; the system flags must follow the flavour in force
  // at this start.
  info = start({path});
  EXPECT_EQ(info.systemFlags, 0);
}

TEST_F(FryzoTest, HandlesAreCheckedAndDieWithTheLibrary) {
  std::string path = make_image(dir.file("disk.img"), 1 << 20);
  start({path});
  sbHandle d = open_drive(1);
  std::vector<uint8_t> buf(512);
  SbDriveInfo info{};
  // A size too large is refused as well, not just one too small.
  info.size = sizeof info + 4;
  EXPECT_EQ(sbGetDriveInfo(d, &info), SB_ERROR_INVALID_PARAMETER);
  // An address that no open call returned must be answered as a bad handle.
  EXPECT_EQ(sbReadDrive(reinterpret_cast<sbHandle>(&buf), 0, 0, 1, buf.data()), SB_ERROR_INVALID_HANDLE);
  EXPECT_EQ(sbReadDrive(d, 0, 0, 1, buf.data()), SB_OK);
  EXPECT_EQ(sbClose(d), SB_OK);
  EXPECT_EQ(sbReadDrive(d, 0, 0, 1, buf.data()), SB_ERROR_INVALID_HANDLE);
  EXPECT_EQ(sbClose(d), SB_ERROR_INVALID_HANDLE);
  d = open_drive(1);
  // Ends the handle though it was never closed. TearDown() calls sbDoneLib() once more, so a
  // repeated call has to be harmless.
  sbDoneLib();
  EXPECT_EQ(sbReadDrive(d, 0, 0, 1, buf.data()), SB_ERROR_INVALID_HANDLE);
}

TEST_F(FryzoTest, CommitAnswersAndKeepsTheLayoutRecord) {
  std::string path = dir.file("disk.img");
  stvtest::make_disk(path, 8 << 20, {{.size = 4096, .type = 0x06}});
  start({path});
  sbHandle d = open_drive(1);
  EXPECT_EQ(sbInvalidateDrive(d, nullptr), SB_OK);
  // A commit without a record leaves nothing to report.
  EXPECT_TRUE(fryzo::last_layout(path).empty());

  // Room for four entries, of which one is filled and the others stay zero.
  std::vector<uint8_t> record(sizeof(SbLayoutHeader) + 4 * sizeof(SbLayoutEntry));
  SbLayoutHeader header{4, 0};
  SbLayoutEntry entry{2048 * 512, 4096 * 512, 2048, 0, 0x06, 0x80, 0, 1, {}};
  std::memcpy(record.data(), &header, sizeof header);
  std::memcpy(record.data() + sizeof header, &entry, sizeof entry);
  // Set while the drive is already open, and the next commit must still answer with it.
  fryzo::set_drive(path, {.invalidate_result = SB_ERROR_RESTART_NEEDED});
  EXPECT_EQ(sbInvalidateDrive(d, record.data()), SB_ERROR_RESTART_NEEDED);
  // The whole record is kept, zero entries included, even though the commit didn't answer SB_OK.
  EXPECT_EQ(fryzo::last_layout(path), record);

  header.count = 100000;  // a count that would size a huge copy
  std::memcpy(record.data(), &header, sizeof header);
  // The buffer holds only four entries, so the count has to be refused before entries are copied
  // by it.
  EXPECT_EQ(sbInvalidateDrive(d, record.data()), SB_ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace fryzo_test
