// attach_calls_test.cpp --- attach records that do not check, and the state folder's rules
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/stvattach/state/attach_entries.h"
#include "platform/stvattach/stvattach.h"
#include "platform/stvattach/stvattach_control.h"
#include "tests/driver/archive_maker.h"
#include "tests/stvattach/attach_fixture.h"

namespace {

using attachtest::AttachFixture;

class AttachCalls : public AttachFixture {};

// Each record would attach a good archive if its fault went unnoticed, so
// "no helper was started" shows as: nothing mounted, no entry.
TEST_F(AttachCalls, RecordsThatDoNotCheckStartNoHelper) {
  drvtest::MakeArchive(archives_, "fat", {.fs = {.kind = stvtest::FsKind::Fat16}});
  // The string's own terminator comes only after VB_NAME_PART_LIMIT + 1 characters, so a search
  // within the limit finds none.
  const std::u16string unterminated(VB_NAME_PART_LIMIT + 1, u'x');
  const std::u16string full = u"D:\\" + std::u16string(VB_NAME_PART_LIMIT + 1 - 3, u'x');
  struct Case {
    const char* what;
    std::function<void(Record&)> change;
    uint32_t answer;
  };
  // In driveMask bit 0 is A:, so 1 << 3 is D:, 1 << 25 is Z: and 1 << 26 is the first bit past the
  // alphabet. The lambdas that take the long names hold references, so both strings must live as
  // long as this table.
  const std::vector<Case> cases = {
      {"one byte short", [](Record& r) { r.descriptor.size = VB_MOUNT_RECORD_SIZE - 1; }, VB_ERROR_INVALID_PARAMETER},
      {"one byte over", [](Record& r) { r.descriptor.size = VB_MOUNT_RECORD_SIZE + 1; }, VB_ERROR_INVALID_PARAMETER},
      {"the 32-bit size without password", [](Record& r) { r.descriptor.size = 28; }, VB_ERROR_INVALID_PARAMETER},
      {"the 32-bit size with password", [](Record& r) { r.descriptor.size = 32; }, VB_ERROR_INVALID_PARAMETER},
      {"past the password field",
       [](Record& r) { r.descriptor.size = VB_MOUNT_RECORD_WITH_PASSWORD_SIZE + 1; }, VB_ERROR_INVALID_PARAMETER},
      {"kind 2", [](Record& r) { r.descriptor.kind = 2; }, VB_ERROR_INVALID_PARAMETER},
      {"no letter", [](Record& r) { r.descriptor.driveMask = 0; }, VB_ERROR_INVALID_PARAMETER},
      {"two letters", [](Record& r) { r.descriptor.driveMask = (1u << 4) | (1u << 5); }, VB_ERROR_INVALID_PARAMETER},
      {"A:", [](Record& r) { r.descriptor.driveMask = 1u << 0; }, VB_ERROR_INVALID_PARAMETER},
      {"B:", [](Record& r) { r.descriptor.driveMask = 1u << 1; }, VB_ERROR_INVALID_PARAMETER},
      {"past Z:", [](Record& r) { r.descriptor.driveMask = 1u << 26; }, VB_ERROR_INVALID_PARAMETER},
      {"D:, the archives' drive", [](Record& r) { r.descriptor.driveMask = 1u << 3; }, VB_ERROR_ALREADY_ASSIGNED},
      {"Z:, the root's drive", [](Record& r) { r.descriptor.driveMask = 1u << 25; }, VB_ERROR_ALREADY_ASSIGNED},
      {"no first name part", [](Record& r) { r.before.clear(), r.descriptor.nameBefore = nullptr; },
       VB_ERROR_INVALID_PARAMETER},
      {"second name part without terminator", [&](Record& r) { r.after = unterminated; },
       VB_ERROR_INVALID_PARAMETER},
      {"a name part of 260 characters", [&](Record& r) { r.before = full; }, VB_ERROR_INVALID_PARAMETER},
      {"a password longer than any",
       [](Record& r) {
         // The size has to announce the password field. The field starts with a four-byte length,
         // low byte first, and the characters follow. The buffer is 4 + VB_PASSWORD_LIMIT + 1
         // bytes long, so the stated length matches what is there and is wrong only by being one
         // over the limit.
         r.descriptor.size = VB_MOUNT_RECORD_WITH_PASSWORD_SIZE;
         r.password.assign(VB_PASSWORD_LIMIT + 5, 'p');
         r.password[0] = static_cast<uint8_t>(VB_PASSWORD_LIMIT + 1), r.password[1] = (VB_PASSWORD_LIMIT + 1) >> 8;
         r.password[2] = r.password[3] = 0;
       },
       VB_ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    // A new record for each case, so that one case's change does not reach the next.
    Record r = MakeRecord("fat", 'E');
    c.change(r);
    // A value to recognise afterwards: a refused call must leave the caller's id untouched.
    uint32_t id = 0xEEEE;
    uint32_t answer = 0;
    // This case calls vbPlugIn itself, so that nameBefore stays null. nameAfter is pointed at its
    // string here, which leaves the first part as the only one missing.
    if (r.descriptor.nameBefore == nullptr) {
      r.descriptor.nameAfter = r.after.c_str();
      answer = vbPlugIn(&r.descriptor, &id);
    } else {
      answer = Plug(r, &id);
    }
    EXPECT_EQ(answer, c.answer) << c.what;
    EXPECT_EQ(id, 0xEEEEu) << c.what;
    EXPECT_TRUE(stvattach::read_entries().empty()) << c.what;
    EXPECT_TRUE(attachtest::MountsUnder(dir_.path()).empty()) << c.what;
  }
  EXPECT_EQ(vbPlugIn(nullptr, nullptr), VB_ERROR_INVALID_PARAMETER);
  Record r = MakeRecord("fat", 'E');
  EXPECT_EQ(vbPlugIn(&r.descriptor, nullptr), VB_ERROR_INVALID_PARAMETER);
  ExpectNothingLeft();
}

TEST_F(AttachCalls, EveryDeviceSlotTakenStartsNoHelper) {
  drvtest::MakeArchive(archives_, "fat", {.fs = {.kind = stvtest::FsKind::Fat16}});
  std::vector<stvattach::AttachedDisk> disks;
  // Takes the ids from 1 to VB_MAX_DEVICES, both included. The record plugged below is a good one,
  // so the lack of a free id is what refuses it.
  for (uint32_t id = 1; id <= VB_MAX_DEVICES; ++id) disks.push_back({.id = id, .bytes = 512, .kind = 5});
  stvattach::set_attached(disks);
  Record r = MakeRecord("fat", 'E');
  uint32_t id = 0;
  EXPECT_EQ(Plug(r, &id), VB_ERROR_OUT_OF_STRUCTURES);
  EXPECT_TRUE(attachtest::MountsUnder(dir_.path()).empty());
  // The refused call neither added an entry nor pushed one out.
  EXPECT_EQ(stvattach::read_entries().size(), VB_MAX_DEVICES);
}

TEST_F(AttachCalls, InitWantsItsRecordAndEveryTool) {
  ExplorerInitRecord record{};
  record.size = 523;
  EXPECT_EQ(vbInit(&record), VB_ERROR_INVALID_PARAMETER);
  EXPECT_EQ(vbInit(nullptr), VB_ERROR_INVALID_PARAMETER);
  record.size = sizeof record;
  // Where FUSE cannot be used, even a record of the right size is refused, and with another code
  // than a wrong size gets. The rest needs FUSE and is skipped.
  if (const std::string why = attachtest::FuseUnusable(); !why.empty()) {
    EXPECT_EQ(vbInit(&record), VB_ERROR_ACCESS_DENIED);
    GTEST_SKIP() << why;
  }
  ASSERT_EQ(vbInit(&record), VB_OK) << "needs /dev/fuse, fusermount3, fusefat and ntfs-3g (scripts/setup)";

  // A PATH that holds every tool but one.
  const std::string bin = dir_.file("bin");
  ::mkdir(bin.c_str(), 0700);
  // Copied into a string because setenv below may invalidate the pointer that getenv returns.
  const std::string path = std::getenv("PATH");
  for (const char* missing : {"fusefat", "ntfs-3g", "fusermount3"}) {
    // Removes the links of the round before, so that bin ends up with exactly two of the three
    // tools. This and find_tool need the full PATH, which is why it is put back at the end of each
    // round.
    stvtest::run({"rm", "-f", bin + "/fusefat", bin + "/ntfs-3g", bin + "/fusermount3"});
    for (const char* tool : {"fusefat", "ntfs-3g", "fusermount3"}) {
      if (std::string(tool) == missing) continue;
      ASSERT_EQ(::symlink(stvtest::find_tool(tool).c_str(), (bin + "/" + tool).c_str()), 0);
    }
    ::setenv("PATH", bin.c_str(), 1);
    EXPECT_EQ(vbInit(&record), VB_ERROR_NOT_FOUND) << "without " << missing;
    ::setenv("PATH", path.c_str(), 1);
  }
  vbDone();
}

TEST_F(AttachCalls, BusInfoAnswersTheCountWhenTheRecordIsShort) {
  // Two devices, on E: (1 << 4) and G: (1 << 6).
  stvattach::set_attached({{.id = 3, .letters = 1u << 4}, {.id = 5, .letters = 1u << 6}});
  // The record starts with its size, the count is at byte 4, and the ids follow from byte 8, four
  // bytes each. Two devices need 8 + 2 * 4 = 16 bytes, so 12 have room for one only.
  std::vector<uint8_t> bus(12, 0);
  bus[0] = 12;
  EXPECT_EQ(vbGetBusInfo(bus.data()), VB_ERROR_INSUFFICIENT_BUFFER);
  // The count is filled in although the call fails, so a caller can work out the size it needs and
  // ask again, as the next lines do with 16.
  EXPECT_EQ(bus[4], 2) << "the count of devices";
  bus.assign(16, 0);
  bus[0] = 16;
  EXPECT_EQ(vbGetBusInfo(bus.data()), VB_OK);
  EXPECT_EQ(bus[8], 3);
  EXPECT_EQ(bus[12], 5);
}

// Only entries that are certainly ours count: not another user's, not one
// others could have written, not one whose helper is not a number.
TEST_F(AttachCalls, ForeignAndMalformedEntriesAreIgnored) {
  if (const std::string why = attachtest::FuseUnusable(); !why.empty()) GTEST_SKIP() << why;
  ExplorerInitRecord record{};
  record.size = sizeof record;
  ASSERT_EQ(vbInit(&record), VB_OK);
  stvattach::write_entry({.id = 2, .letters = 1u << 4, .bytes = 512, .kind = 5});
  ASSERT_EQ(::chmod(stvattach::entry_path(2).c_str(), 0644), 0);
  // The fields are the helper's number, the letter mask (32 is 1 << 5, F:), the bytes and the
  // kind. The stream is a temporary, closed at the end of the statement, so the text is in the
  // file before the mode is set.
  std::ofstream(stvattach::entry_path(3)) << "abc 32 512 5 -\n";
  ::chmod(stvattach::entry_path(3).c_str(), 0600);
  std::ofstream(stvattach::entry_path(4)) << "12 32 512 5 -";  // no line end: half written
  ::chmod(stvattach::entry_path(4).c_str(), 0600);
  // Only root can give a file to another user. Without root this one entry is left out and the
  // test reports itself skipped at its end, after the other checks have run.
  const bool root = ::getuid() == 0;
  if (root) {
    stvattach::write_entry({.id = 5, .letters = 1u << 6, .bytes = 512, .kind = 5, .helper = 1});
    ASSERT_EQ(::chown(stvattach::entry_path(5).c_str(), 65534, 65534), 0);
  }
  EXPECT_TRUE(stvattach::read_entries().empty());
  // Enough for a count of 0; the same 12 bytes are too short as soon as two entries count.
  std::vector<uint8_t> bus(12, 0);
  bus[0] = 12;
  EXPECT_EQ(vbGetBusInfo(bus.data()), VB_OK);
  EXPECT_EQ(bus[4], 0);
  // An ignored entry is no device either, so its id cannot be unplugged.
  EXPECT_EQ(vbUnPlug(2), VB_ERROR_NOT_FOUND);
  EXPECT_EQ(vbInit(&record), VB_OK);
  struct stat st {};
  // The second vbInit above must not tidy these files away: ignoring an entry does not mean
  // deleting it.
  for (uint32_t id : {2u, 3u, 4u}) EXPECT_EQ(::stat(stvattach::entry_path(id).c_str(), &st), 0) << "left alone";
  if (!root) GTEST_SKIP() << "another user's entry needs root to be made";
  EXPECT_EQ(::stat(stvattach::entry_path(5).c_str(), &st), 0) << "left alone";
}

TEST_F(AttachCalls, StateFolderMustBeTheUsers) {
  if (const std::string why = attachtest::FuseUnusable(); !why.empty()) GTEST_SKIP() << why;
  ExplorerInitRecord record{};
  record.size = sizeof record;
  ASSERT_EQ(vbInit(&record), VB_OK);
  struct stat st {};
  ASSERT_EQ(::stat(stvattach::state_folder().c_str(), &st), 0);
  // The mask 07777 takes in the setuid, setgid and sticky bits, so these must be clear as well.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::chmod(stvattach::state_folder().c_str(), 0755), 0);
  EXPECT_EQ(vbInit(&record), VB_OK);
  ASSERT_EQ(::stat(stvattach::state_folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u) << "a folder of ours is closed again";

  ::unsetenv("XDG_RUNTIME_DIR");
  // With no XDG_RUNTIME_DIR the state goes to the attach folder below STAVEMARK_HOME, and the same
  // rules hold there.
  const std::string home = dir_.file("home");
  ::setenv("STAVEMARK_HOME", home.c_str(), 1);
  EXPECT_EQ(stvattach::state_folder(), home + "/attach");
  ASSERT_EQ(vbInit(&record), VB_OK);
  if (::getuid() != 0) GTEST_SKIP() << "a folder of another user needs root to be made";
  // A wrong mode on the user's own folder was repaired above; a wrong owner is refused instead, by
  // vbInit, plug and unplug alike.
  ASSERT_EQ(::chown(stvattach::state_folder().c_str(), 65534, 65534), 0);
  EXPECT_EQ(vbInit(&record), VB_ERROR_ACCESS_DENIED);
  Record r = MakeRecord("fat", 'E');
  uint32_t id = 0;
  EXPECT_EQ(Plug(r, &id), VB_ERROR_ACCESS_DENIED);
  EXPECT_EQ(vbUnPlug(1), VB_ERROR_ACCESS_DENIED);
  // Back to root, who is the user here, so that the fixture finds its own folder again when it
  // cleans up.
  ASSERT_EQ(::chown(stvattach::state_folder().c_str(), 0, 0), 0);
}

// Every folder below the runtime folder must be the user's alone: made by no
// one else, mode 0700, not a link (even to a folder of the user's). Otherwise
// nothing is attached, and nothing is made or mounted where the state points.
TEST_F(AttachCalls, StateFoldersNotTheUsersAloneAttachNothing) {
  if (const std::string why = attachtest::FuseUnusable(); !why.empty()) GTEST_SKIP() << why;
  drvtest::MakeArchive(archives_, "fat", {.fs = {.kind = stvtest::FsKind::Fat16}});
  const std::string elsewhere = dir_.file("elsewhere");
  const std::string stavemark = runtime_ + "/stavemark", attach = stavemark + "/attach";
  // mkdir takes the umask off the mode, so 0777 would usually become 0755; the chmod sets exactly
  // what the case asks for.
  const auto Folder = [](const std::string& path, mode_t mode) {
    ::mkdir(path.c_str(), mode);
    ::chmod(path.c_str(), mode);
  };
  const auto Foreign = [&](const std::string& path, mode_t mode) {
    Folder(path, mode);
    // A failed ASSERT leaves only this lambda, not the test: the case goes on and the test still
    // counts as failed.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  };
  const auto Link = [&](const std::string& path) { ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0); };
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string watched;  // must stay empty
    bool foreign;         // needs root to make
    uint32_t init;        // vbInit's answer; the helper checks what vbInit does not make
  };
  const std::vector<Case> cases = {
      {"stavemark made by another user, open to all", [&] { Foreign(stavemark, 0777); }, stavemark, true,
       VB_ERROR_ACCESS_DENIED},
      {"attach made by another user", [&] { Folder(stavemark, 0700), Foreign(attach, 0700); }, attach, true,
       VB_ERROR_ACCESS_DENIED},
      {"drives made by another user",
       [&] { Folder(stavemark, 0700), Folder(attach, 0700), Foreign(attach + "/drives", 0700); },
       attach + "/drives", true, VB_ERROR_ACCESS_DENIED},
      {"the drive's folder made by another user",
       [&] {
         // Everything vbInit looks at is in order and only the folder of E: is wrong, so vbInit
         // succeeds and the refusal comes when the disk is plugged.
         Folder(stavemark, 0700), Folder(attach, 0700), Folder(attach + "/drives", 0700);
         Foreign(attach + "/drives/E", 0700);
       },
       attach + "/drives/E", true, VB_OK},
      {"stavemark a link", [&] { Link(stavemark); }, elsewhere, false, VB_ERROR_ACCESS_DENIED},
      {"attach a link", [&] { Folder(stavemark, 0700), Link(attach); }, elsewhere, false, VB_ERROR_ACCESS_DENIED},
      {"files a link", [&] { Folder(stavemark, 0700), Folder(attach, 0700), Link(attach + "/files"); }, elsewhere,
       false, VB_ERROR_ACCESS_DENIED},
      {"the served file's folder a link",
       [&] {
         // files/1 is the folder of device id 1, the one an attach takes when no device is there.
         // As with the drive's folder, vbInit does not notice it.
         Folder(stavemark, 0700), Folder(attach, 0700), Folder(attach + "/files", 0700);
         Link(attach + "/files/1");
       },
       elsewhere, false, VB_OK},
      {"a runtime folder where others may rename", [&] { ::chmod(runtime_.c_str(), 0777); }, runtime_, false,
       VB_ERROR_ACCESS_DENIED},
  };
  ExplorerInitRecord record{};
  record.size = sizeof record;
  for (const Case& c : cases) {
    // Passed over without a word here; the skip after the loop reports it, so that the cases which
    // need no root are still checked.
    if (c.foreign && ::getuid() != 0) continue;
    // Both trees are made anew, since a file left by one case would look like something made by
    // the next.
    stvtest::run({"rm", "-rf", runtime_, elsewhere});
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    c.prepare();
    EXPECT_EQ(vbInit(&record), c.init) << c.what;
    Record r = MakeRecord("fat", 'E');
    uint32_t id = 0;
    EXPECT_EQ(Plug(r, &id), VB_ERROR_ACCESS_DENIED) << c.what;
    EXPECT_TRUE(attachtest::MountsUnder(dir_.path()).empty()) << c.what;
    EXPECT_TRUE(attachtest::HelpersOf(runtime_).empty()) << c.what;
    // With -mindepth 1 find leaves out the watched folder itself and prints only what is in it, so
    // no output means that nothing was made. For a link the target is watched, since that is where
    // a careless write would land.
    const stvtest::RunResult listed = stvtest::run({"find", c.watched, "-mindepth", "1"});
    EXPECT_EQ(listed.out, "") << c.what << ": something was made where the state points";
    EXPECT_TRUE(stvattach::read_entries().empty()) << c.what;
  }
  if (::getuid() != 0) GTEST_SKIP() << "folders of another user need root to be made";
}

// The runtime folder must be the user's alone: owned by the user, reached
// through no link, and below no folder another user may change (a folder of
// root's with the sticky bit, like /tmp, is fine). Otherwise nothing is
// attached and nothing is made in it.
TEST_F(AttachCalls, ARuntimeFolderNotTheUsersAloneAttachesNothing) {
  if (const std::string why = attachtest::FuseUnusable(); !why.empty()) GTEST_SKIP() << why;
  drvtest::MakeArchive(archives_, "fat", {.fs = {.kind = stvtest::FsKind::Fat16}});
  // A user without a passwd entry, as after su without "-" into a folder of someone else's.
  constexpr uid_t kOther = 12345;
  const std::string link = dir_.file("link"), open = dir_.file("open"), theirs = dir_.file("theirs");
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string runtime;  // what XDG_RUNTIME_DIR names
    bool foreign;         // needs root to make
  };
  const auto Chown = [&](const std::string& path) { ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0); };
  const std::vector<Case> cases = {
      {"another user's, mode 0700", [&] { Chown(runtime_); }, runtime_, true},
      {"another user's, mode 0755", [&] {
         ::chmod(runtime_.c_str(), 0755);
         Chown(runtime_);
       }, runtime_, true},
      {"a link to another user's",
       [&] {
         Chown(runtime_);
         // The link itself belongs to the user; the folder it leads to does not.
         ASSERT_EQ(::symlink(runtime_.c_str(), link.c_str()), 0);
       },
       link, true},
      {"a link to a folder of the user's", [&] { ASSERT_EQ(::symlink(runtime_.c_str(), link.c_str()), 0); }, link,
       false},
      {"below a folder others may rename in",
       [&] { ::mkdir(open.c_str(), 0777), ::chmod(open.c_str(), 0777), ::mkdir((open + "/run").c_str(), 0700); },
       open + "/run", false},
      {"below another user's folder",
       [&] {
         ::mkdir(theirs.c_str(), 0755);
         // Only the parent changes hands. The run folder is made afterwards by root, the user
         // here, with mode 0700, so it is good in itself and the folder above it is the fault.
         Chown(theirs);
         ::mkdir((theirs + "/run").c_str(), 0700);
       },
       theirs + "/run", true},
  };
  ExplorerInitRecord record{};
  record.size = sizeof record;
  for (const Case& c : cases) {
    if (c.foreign && ::getuid() != 0) continue;
    // rm removes the link, not the folder it points to; that folder is runtime_, which is named
    // separately.
    stvtest::run({"rm", "-rf", runtime_, link, open, theirs});
    ASSERT_EQ(::mkdir(runtime_.c_str(), 0700), 0);
    c.prepare();
    ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
    EXPECT_EQ(vbInit(&record), VB_ERROR_ACCESS_DENIED) << c.what;
    Record r = MakeRecord("fat", 'E');
    uint32_t id = 0;
    EXPECT_EQ(Plug(r, &id), VB_ERROR_ACCESS_DENIED) << c.what;
    // The folder is checked before the entry is looked up: id 1 does not exist, yet the answer is
    // not VB_ERROR_NOT_FOUND.
    EXPECT_EQ(vbUnPlug(1), VB_ERROR_ACCESS_DENIED) << c.what;
    EXPECT_TRUE(attachtest::MountsUnder(dir_.path()).empty()) << c.what;
    EXPECT_TRUE(attachtest::HelpersOf(c.runtime).empty()) << c.what;
    // The slash at the end makes find enter the folder when the runtime path is a link; without it
    // find would stay at the link and print nothing whatever was made.
    EXPECT_EQ(stvtest::run({"find", c.runtime + "/", "-mindepth", "1"}).out, "")
        << c.what << ": something was made in the runtime folder";
  }
  ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  if (::getuid() != 0) GTEST_SKIP() << "folders of another user need root to be made";
}

// The helper checks the folders it mounts on itself: one swapped after the
// caller looked (here, before the helper starts) is refused with nothing
// mounted and nothing made in it.
TEST_F(AttachCalls, TheHelperRefusesFoldersNotTheUsersAlone) {
  if (const std::string why = attachtest::FuseUnusable(); !why.empty()) GTEST_SKIP() << why;
  drvtest::MakeArchive(archives_, "fat", {.fs = {.kind = stvtest::FsKind::Fat16}});
  const std::string elsewhere = dir_.file("elsewhere");
  struct Case {
    const char* what;
    std::string folder;  // made a link to `elsewhere`, or another user's
    bool foreign;
  };
  // The id 1 and the letter E must match the arguments given to the helper below, or it would
  // never meet the prepared folder.
  const std::vector<Case> cases = {
      {"the drive's folder a link", stvattach::drive_folder('E'), false},
      {"the served file's folder a link", stvattach::file_folder(1), false},
      {"the drive's folder another user's", stvattach::drive_folder('E'), true},
  };
  for (const Case& c : cases) {
    if (c.foreign && ::getuid() != 0) continue;
    stvtest::run({"rm", "-rf", stvattach::state_folder(), elsewhere});
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    // The state folder and the two folders below it are made properly, so that c.folder is the
    // only one at fault.
    ASSERT_TRUE(stvattach::make_state_folder());
    ::mkdir(stvattach::drives_folder().c_str(), 0700);
    ::mkdir(stvattach::files_folder().c_str(), 0700);
    if (c.foreign) {
      ASSERT_EQ(::mkdir(c.folder.c_str(), 0700), 0);
      ASSERT_EQ(::chown(c.folder.c_str(), 65534, 65534), 0);
    } else {
      ASSERT_EQ(::symlink(elsewhere.c_str(), c.folder.c_str()), 0);
    }
    // The helper is $0 and the rest are its arguments, among them the id 1, the mask 1 << 4 = 16
    // for E: and the two name parts. Descriptor 3 is joined to the pipe before standard output
    // goes to /dev/null; the other way round it would go there too and cat would see nothing. cat
    // ends once every process holding descriptor 3 has closed it.
    const stvtest::RunResult answer = stvtest::run(
        // The answer comes from the helper's second process: cat waits for it.
        {"sh", "-c", "\"$0\" \"$@\" 3>&1 >/dev/null 2>&1 </dev/null | cat", STVATTACH_HELPER, "1",
         std::to_string(1u << ('E' - 'A')), "0", "D:\\fat", ".vkz"});
    // The helper answers with the code in decimal and a line end.
    EXPECT_EQ(answer.out, std::to_string(VB_ERROR_ACCESS_DENIED) + "\n") << c.what;
    EXPECT_TRUE(attachtest::MountsUnder(dir_.path()).empty()) << c.what;
    EXPECT_TRUE(stvattach::read_entries().empty()) << c.what;
    // find does not follow c.folder when it is a link, so the target is listed as well; -mindepth
    // 1 hides the link or folder itself.
    EXPECT_EQ(stvtest::run({"find", elsewhere, c.folder, "-mindepth", "1"}).out, "") << c.what;
  }
  if (::getuid() != 0) GTEST_SKIP() << "a folder of another user needs root to be made";
}

}  // namespace
