// Host files over Win32 handles: transfers, first-failure rule, full disks, positioning.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/win32_dir.h"
#include "host/win32_file.h"
#include "platform/win32/files.h"
#include "platform/win32/last_error.h"
#include "tests/host/host_drive.h"
#include "tests/support/file_flushes.h"

namespace {

using hosttest::TempDrive;

// Checks host files on a temporary drive T:, from plain reads and seeks to full disks, unbuffered
// writes and flushes. A file comes from a directory call, and each transfer reports the bytes
// moved through an out parameter while the outcome stays in the file's status. That status is
// sticky: after a failure, further transfers do nothing until the caller resets it. Unbuffered
// files come from the same directory object seen as nocache_dir, which must learn the sector size
// first. Drive options set the quota and sector size, and the write log shows which sizes were
// tried.
TEST(HostFile, ShortReadAtTheEndIsNoFailure) {
  TempDrive t;
  t.put("f.bin", std::string(100, 'x'));
  auto root = t.root();
  std::unique_ptr<ri_file> f(root->open_read(u"f.bin"));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size(), 100u);
  // From position 90 of 100 only 10 bytes remain, so a request for 100 returns 10, and the next
  // one returns 0, both with status_ok. Callers detect the end by the count.
  f->seek_set(90);
  char buf[100];
  uint32_t done = 7;
  f->read(buf, 100, &done);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(f->status, status_ok);
  f->read(buf, 100, &done);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(f->status, status_ok);
}

TEST(HostFile, FirstFailureStaysAndStopsLaterTransfers) {
  TempDrive t;
  t.put("f.bin", "0123456789");
  auto root = t.root();
  std::unique_ptr<rio_file> f(root->open_read_write(u"f.bin"));
  ASSERT_NE(f, nullptr);
  t.set_options("notready");  // the medium goes away under the open file
  char buf[4];
  // Starting from a nonzero count shows that a failed read sets it to 0.
  uint32_t done = 9;
  f->read(buf, 4, &done);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(f->status, status_not_ready);
  // The drive is ready again, so the refusals that follow come from the status kept in the file
  // and not from the medium.
  t.set_options("");
  f->read(buf, 4, &done);
  EXPECT_EQ(done, 0u);
  f->write("ab", 2, &done);
  EXPECT_EQ(done, 0u);
  f->set_size(2);
  EXPECT_EQ(f->status, status_not_ready);
  EXPECT_EQ(t.get("f.bin"), "0123456789");  // neither written nor cut
  f->status = status_ok;                     // the caller clears it
  // With the status cleared, the same open file works again without being reopened.
  f->read(buf, 4, &done);
  EXPECT_EQ(done, 4u);
}

TEST(HostFile, WriteOverwritesFromStartAndSetSizeCuts) {
  TempDrive t;
  t.put("f.bin", "0123456789");
  auto root = t.root();
  std::unique_ptr<ro_file> f(root->open_write(u"f.bin"));
  ASSERT_NE(f, nullptr);
  uint32_t done = 0;
  // Opening for writing keeps the old content, so two bytes replace only "01" and the tail stays
  // until set_size cuts it.
  f->write("ab", 2, &done);
  EXPECT_EQ(done, 2u);
  f->flush();
  EXPECT_EQ(f->status, status_ok);
  EXPECT_EQ(t.get("f.bin"), "ab23456789");
  f->set_size(4);
  EXPECT_EQ(f->status, status_ok);
  f.reset();
  EXPECT_EQ(t.get("f.bin"), "ab23");
}

TEST(HostFile, SeekToFourGibMinusOneSucceeds) {
  TempDrive t;
  t.put("f.bin", "x");
  auto root = t.root();
  std::unique_ptr<rio_file> f(root->open_read_write(u"f.bin"));
  ASSERT_NE(f, nullptr);
  // SetFilePointer uses the low value 0xFFFFFFFF to signal failure too, so this position must be
  // told apart from an error.
  EXPECT_EQ(f->seek_set(0xFFFFFFFFull), 0xFFFFFFFFull);
  EXPECT_EQ(f->status, status_ok);
  // Two further on crosses the 32-bit limit: 0xFFFFFFFF + 2 is 0x100000001.
  EXPECT_EQ(f->seek_cur(2), 0x100000001ull);
  // One byte before the end is 0, so the file is still one byte long: seeking past the end did not
  // grow it.
  EXPECT_EQ(f->seek_end(-1), 0u);
  EXPECT_EQ(f->status, status_ok);
}

TEST(HostFile, SeekBeforeTheStartFailsWithSeekStatus) {
  TempDrive t;
  t.put("f.bin", "xyz");
  auto root = t.root();
  std::unique_ptr<ri_file> f(root->open_read(u"f.bin"));
  ASSERT_NE(f, nullptr);
  // The target would be 3 - 10 = -7. The returned 0 is also a valid position, so only the status
  // reveals the failure.
  EXPECT_EQ(f->seek_end(-10), 0u);
  EXPECT_EQ(f->status, status_seek_failure);
}

// 1000 bytes onto a volume with 300 free: 1000, 500 refused, 250 written,
// 250, 125, 63 refused, 32 written, ... down to single bytes.
TEST(HostFile, FullDiskFillsTheVolumeInHalvingPiecesAndSaysSo) {
  TempDrive t("quota=300");
  auto root = t.root();
  std::unique_ptr<o_file> f(root->create_write(u"big.bin"));
  ASSERT_NE(f, nullptr);
  std::vector<char> data(1000, 'q');
  uint32_t done = 0;
  // Taking the log empties it, so the next take holds just the attempts of the write under test.
  win32::TakeWriteLog();
  f->write(data.data(), 1000, &done);
  // A full disk still reports the bytes that were stored, so a caller must look at both the count
  // and the status.
  EXPECT_EQ(done, 300u);
  std::vector<DWORD> tries = win32::TakeWriteLog();
  // The size is asserted first because the comparison below takes nine elements from the front.
  ASSERT_GE(tries.size(), 9u);
  EXPECT_EQ(std::vector<DWORD>(tries.begin(), tries.begin() + 9),
            (std::vector<DWORD>{1000, 500, 250, 250, 125, 63, 32, 32, 16}));
  // After the 16 is written, 2 bytes are free: 16, 8 and 4 are refused, 2 fits, then 2 and 1 are
  // refused. A refused single byte ends the attempts.
  EXPECT_EQ(tries.back(), 1u);
  EXPECT_EQ(f->status, status_disk_full);
  f.reset();
  EXPECT_EQ(std::filesystem::file_size(t.file("big.bin")), 300u);
}

TEST(HostFile, WriteThatFitsLeavesStatusClear) {
  TempDrive t("quota=300");
  auto root = t.root();
  std::unique_ptr<o_file> f(root->create_write(u"small.bin"));
  uint32_t done = 0;
  f->write("0123456789", 10, &done);
  EXPECT_EQ(done, 10u);
  EXPECT_EQ(f->status, status_ok);
}

TEST(NocacheFile, RefusedBeforeSectorSizeIsKnownAndForPathNames) {
  TempDrive t;
  auto root = t.root();
  // This is another view of the object that root owns, so it is not deleted separately, and its
  // failures appear in root->status.
  auto* nc = dynamic_cast<nocache_dir*>(root.get());
  ASSERT_NE(nc, nullptr);
  EXPECT_EQ(nc->create_nocache(u"v.vkz"), nullptr);
  EXPECT_EQ(root->status, status_not_supported);
  // Asking for the sector size is what enables create_nocache; the same name refused above is
  // accepted afterwards.
  EXPECT_EQ(nc->sector_size(), 512u);
  EXPECT_EQ(nc->create_nocache(u"sub\\v.vkz"), nullptr);
  EXPECT_EQ(root->status, status_not_supported);
  std::unique_ptr<o_file> f(nc->create_nocache(u"v.vkz"));
  EXPECT_NE(f, nullptr);
  EXPECT_EQ(root->status, status_ok);
}

// Unbuffered Windows writes need a buffer aligned to the sector size. An alignment of 4096 suits
// both the 512 and 4096 byte sectors used here.
struct alignas(4096) Sectors {
  char bytes[8 * 512];
};

TEST(NocacheFile, PartialSectorIsRefusedWithWriteFailure) {
  TempDrive t;
  auto root = t.root();
  auto* nc = dynamic_cast<nocache_dir*>(root.get());
  nc->sector_size();
  std::unique_ptr<o_file> f(nc->create_nocache(u"v.vkz"));
  ASSERT_NE(f, nullptr);
  auto data = std::make_unique<Sectors>();
  uint32_t done = 5;
  // 1792 bytes are three and a half sectors. The whole request is refused, and not even the three
  // complete sectors are written.
  f->write(data->bytes, 512 * 3 + 256, &done);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(f->status, status_write_failure);
}

TEST(NocacheFile, FullDiskFillsWholeSectors) {
  // 1636 is three sectors of 512 plus 100 bytes. The halving stops at one sector, so those last
  // 100 bytes stay unused and 1536 are written.
  TempDrive t("quota=1636,sector=512");
  auto root = t.root();
  auto* nc = dynamic_cast<nocache_dir*>(root.get());
  EXPECT_EQ(nc->sector_size(), 512u);
  std::unique_ptr<o_file> f(nc->create_nocache(u"v.vkz"));
  ASSERT_NE(f, nullptr);
  auto data = std::make_unique<Sectors>();
  uint32_t done = 0;
  // 4096 and 2048 refused, 1024 written, 1024 refused, 512 written, 512 refused.
  win32::TakeWriteLog();
  f->write(data->bytes, 4096, &done);
  EXPECT_EQ(win32::TakeWriteLog(), (std::vector<DWORD>{4096, 2048, 1024, 1024, 512, 512}));
  EXPECT_EQ(done, 1536u);
  EXPECT_EQ(f->status, status_disk_full);
}

TEST(NocacheFile, TakesTheDriveSectorSize) {
  TempDrive t("sector=4096");
  auto root = t.root();
  auto* nc = dynamic_cast<nocache_dir*>(root.get());
  // The size follows the drive's option, and later writes are checked against it, not against a
  // fixed 512.
  EXPECT_EQ(nc->sector_size(), 4096u);
  std::unique_ptr<o_file> f(nc->create_nocache(u"v.vkz"));
  auto data = std::make_unique<Sectors>();
  uint32_t done = 0;
  f->write(data->bytes, 512, &done);  // one 512-byte sector is not a whole 4096 one
  EXPECT_EQ(f->status, status_write_failure);
}

// A flush reaches the system for an ordinary file, an unbuffered one, a
// folder and a drive's root folder; one the system fails leaves the write
// failure it stands for (4 when the volume ran out of room), never success.
TEST(HostFlush, ReachesTheSystemAndAFailureIsAWriteFailure) {
  TempDrive t;
  std::filesystem::create_directory(t.file("sub"));
  // Flush calls are compared by exact path, so symbolic links in the temporary folder's path are
  // resolved first.
  const std::string base = std::filesystem::canonical(t.path()).string();
  const struct {
    const char* what;
    std::string path;
    bool folder;
    std::function<uint8_t(rio_dir&)> flush;
  } targets[] = {
      {"file", base + "/f.bin", false,
       [](rio_dir& root) {
         std::unique_ptr<o_file> f(root.create_write(u"f.bin"));
         f->flush();
         // The status is read before the file object is destroyed at the end of the lambda.
         return f->status;
       }},
      {"unbuffered file", base + "/v.vkz", false,
       [](rio_dir& root) {
         auto* nc = dynamic_cast<nocache_dir*>(&root);
         nc->sector_size();
         std::unique_ptr<o_file> f(nc->create_nocache(u"v.vkz"));
         f->flush();
         return f->status;
       }},
      {"folder", base + "/sub", true,
       [](rio_dir& root) {
         std::unique_ptr<rio_dir> d(root.open_dir(u"sub"));
         d->flush();
         return d->status;
       }},
      {"drive root", base, true,
       [](rio_dir& root) {
         root.flush();
         return root.status;
       }},
  };
  const struct {
    int error;
    // The error 0 stands for a flush that succeeds; ENOSPC is the one error here that gives disk
    // full instead of a write failure.
    uint8_t status;
  } outcomes[] = {{0, status_ok}, {EIO, status_write_failure}, {ENOSPC, status_disk_full}};
  auto root = t.root();
  // Each target runs once per outcome, so the create calls also meet the file that an earlier
  // round left behind.
  for (const auto& target : targets)
    for (const auto& outcome : outcomes) {
      SCOPED_TRACE(std::string(target.what) + " errno " + std::to_string(outcome.error));
      // A fresh recorder per round, in place before the flush, lets the count below cover that
      // flush alone.
      stvtest::FileFlushes flushes;
      flushes.fail([](const stvtest::FileFlushes::Call&) { return true; }, outcome.error);
      EXPECT_EQ(target.flush(*root), outcome.status);
      const std::vector<stvtest::FileFlushes::Call> calls = flushes.calls();
      // Exactly one system flush is expected, and the assertion also guards the access to
      // calls[0].
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].path, target.path);
      EXPECT_EQ(calls[0].folder, target.folder);
    }
}

TEST(MapHostError, KnownErrorsAndDefaults) {
  struct {
    DWORD error;
    uint8_t want;
  } table[] = {{ERROR_NOT_ENOUGH_MEMORY, 6}, {ERROR_NO_MORE_FILES, 2}, {ERROR_WRITE_PROTECT, 12},
               {ERROR_NOT_READY, 11},        {ERROR_DISK_FULL, 4},     {ERROR_FILE_NOT_FOUND, 9},
               {ERROR_ACCESS_DENIED, 9}};
  for (auto& row : table) {
    // mapHostError reads the thread's last error, so it is set immediately before the call. The
    // argument 9 is the answer for errors without a code of their own.
    SetLastError(row.error);
    EXPECT_EQ(mapHostError(9), row.want) << row.error;
  }
}

TEST(FileObject, SetUnsupportedKeepsAnEarlierFailure) {
  TempDrive t;
  t.put("f", "x");
  auto root = t.root();
  std::unique_ptr<ri_file> f(root->open_read(u"f"));
  uint32_t request = 0x54534554;
  // The call returns the object it was made on and records the refusal in its status.
  EXPECT_EQ(f->set_unsupported(&request), static_cast<file_object*>(f.get()));
  EXPECT_EQ(f->status, status_not_supported);
  // With a failure already recorded, the second call must leave the status as it is, so the first
  // cause is not lost.
  f->status = status_read_failure;
  f->set_unsupported(&request);
  EXPECT_EQ(f->status, status_read_failure);
}

}  // namespace
