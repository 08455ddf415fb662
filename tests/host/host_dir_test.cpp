// Host directories: opening, listing, drive letters, relations, volume facts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "host/win32_dir.h"
#include "platform/win32/profile.h"
#include "tests/host/host_drive.h"

namespace {

using hosttest::TempDrive;
namespace fs = std::filesystem;

// Checks the host directory layer by running operations against a temporary folder mapped as drive
// T:. Each HostDir test builds its own TempDrive, takes the root directory from it, performs an
// operation and then reads the returned pointer together with the directory's status, which tells
// why a null came back. Iterators carry a status of their own. Returned objects belong to the
// caller, except the shared current directory. The str helper turns a null name into text, so a
// comparison fails instead of reading through null.
std::u16string str(const char16_t* s) { return s ? s : u"(null)"; }

TEST(HostDir, OpensExistingFilesOnlyAndCreatesNewOnes) {
  TempDrive t;
  auto root = t.root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(str(root->path()), u"T:\\");
  EXPECT_EQ(root->open_read(u"missing.txt"), nullptr);
  EXPECT_EQ(root->status, status_not_found);
  // Opening for writing does not create the file; only the create_write call below brings a new
  // name into being.
  EXPECT_EQ(root->open_write(u"missing.txt"), nullptr);
  EXPECT_EQ(root->status, status_not_found);
  std::unique_ptr<o_file> out(root->create_write(u"new.txt"));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(root->status, status_ok);
  uint32_t done;
  out->write("hi", 2, &done);
  // Destroying the file object closes it before the bytes are read back through a separate stream.
  out.reset();
  EXPECT_EQ(t.get("new.txt"), "hi");
  EXPECT_EQ(root->open_read(u"bad*name"), nullptr);
  EXPECT_EQ(root->status, status_not_found);
  // A forbidden character gives a code that depends on the operation: not found when opening,
  // cannot create when creating.
  EXPECT_EQ(root->create_write(u"bad|name"), nullptr);
  EXPECT_EQ(root->status, status_cannot_create);
}

TEST(HostDir, WriteProtectedAndNotReadyDrives) {
  TempDrive t("readonly");
  t.put("f.txt", "x");
  auto root = t.root();
  EXPECT_EQ(root->create_write(u"n.txt"), nullptr);
  EXPECT_EQ(root->status, status_write_protected);
  std::unique_ptr<ri_file> in(root->open_read(u"f.txt"));
  EXPECT_NE(in, nullptr);
  // The root was opened before this change and still reports it, so drive options take effect on
  // directories that already exist.
  t.set_options("notready");
  EXPECT_EQ(root->open_read(u"f.txt"), nullptr);
  EXPECT_EQ(root->status, status_not_ready);
}

TEST(HostDir, SucceedingOperationClearsAnEarlierFailure) {
  TempDrive t;
  t.put("f.txt", "x");
  auto root = t.root();
  EXPECT_EQ(root->open_read(u"nope"), nullptr);
  EXPECT_NE(root->status, status_ok);
  std::unique_ptr<ri_file> f(root->open_read(u"f.txt"));
  EXPECT_EQ(root->status, status_ok);
}

TEST(HostDir, SharingFollowsTheOpenRules) {
  TempDrive t;
  t.put("f.txt", "x");
  auto root = t.root();
  std::unique_ptr<ri_file> r1(root->open_read(u"f.txt"));
  std::unique_ptr<ri_file> r2(root->open_read(u"f.txt"));
  EXPECT_NE(r2, nullptr);  // readers share
  EXPECT_EQ(root->open_write(u"f.txt"), nullptr);
  // Both readers must be gone before the write open below, because a single remaining reader would
  // make it fail as it just did.
  r1.reset();
  r2.reset();
  std::unique_ptr<ro_file> w(root->open_write(u"f.txt"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(root->open_read(u"f.txt"), nullptr);  // a writer shares nothing
}

TEST(HostDir, ListsEntriesWithoutDotsAndWithTheirFacts) {
  TempDrive t;
  t.put("a.txt", "12345");
  t.put("Long File Name.text", "");
  t.put(".hidden", "");
  fs::create_directory(t.file("sub"));
  auto root = t.root();
  std::unique_ptr<i_dir::iterator> it(root->begin());
  ASSERT_NE(it, nullptr);
  std::set<std::u16string> names;
  // A new iterator already stands on its first entry, so the status is tested before the first
  // next().
  for (; it->status == status_ok; it->next()) {
    std::u16string n = it->name();
    names.insert(n);
    if (n == u"a.txt") {
      EXPECT_EQ(it->size(), 5u);
      EXPECT_EQ(it->kind(), kind_file);
      // The name already fits the 8.3 form, so there is no separate short name to report.
      EXPECT_EQ(it->short_name(), nullptr);
      EXPECT_FALSE(it->hidden());
      EXPECT_EQ(it->packed_size(), 0u);
      // Times are in milliseconds since 1970, so this bound is 1,600,000,000 seconds; a value in
      // seconds would fall far below it.
      EXPECT_GT(it->modified_time(), 1600000000000LL);
    } else if (n == u"sub") {
      EXPECT_EQ(it->kind(), kind_directory);
      EXPECT_TRUE(it->attributes() & 0x10);
    } else if (n == u"Long File Name.text") {
      // The short name drops the spaces, keeps six letters in upper case, adds ~1 and cuts the
      // extension to three: "Long File Name.text" gives LONGFI and TEX.
      EXPECT_EQ(str(it->short_name()), u"LONGFI~1.TEX");
    } else if (n == u".hidden") {
      // Nothing but the leading dot marks this file as hidden.
      EXPECT_TRUE(it->hidden());
    }
  }
  EXPECT_EQ(it->status, status_end);
  EXPECT_EQ(names, (std::set<std::u16string>{u"a.txt", u"Long File Name.text", u".hidden", u"sub"}));
  // Past the end every query answers its unknown value.
  EXPECT_EQ(it->name(), nullptr);
  EXPECT_EQ(it->size(), 0u);
  // The unknown value here is true, unlike the zero and null of the other queries.
  EXPECT_TRUE(it->hidden());
  EXPECT_EQ(it->identifier(), nullptr);
}

TEST(HostDir, EmptyListingAndMissingEntry) {
  TempDrive t;
  fs::create_directory(t.file("empty"));
  auto root = t.root();
  std::unique_ptr<rio_dir> empty(root->open_dir(u"empty"));
  ASSERT_NE(empty, nullptr);
  std::unique_ptr<i_dir::iterator> it(empty->begin());
  ASSERT_NE(it, nullptr);
  // An empty folder still yields an iterator, already at its end, while the directory itself
  // reports success. A null from begin() is therefore not the sign of emptiness.
  EXPECT_EQ(it->status, status_end);
  EXPECT_EQ(empty->status, status_ok);
  EXPECT_EQ(root->find(u"nothing.here"), nullptr);
  // A valid name that matches nothing ends the search with status_end; a name holding a separator,
  // as below, is refused with status_not_found because find takes a single entry name.
  EXPECT_EQ(root->status, status_end);
  EXPECT_EQ(root->find(u"a\\b"), nullptr);
  EXPECT_EQ(root->status, status_not_found);
}

TEST(HostDir, FindAndOpenByIterator) {
  TempDrive t;
  t.put("data.bin", "abc");
  auto root = t.root();
  std::unique_ptr<i_dir::iterator> it(root->find(u"DATA.BIN"));  // no case on Windows
  ASSERT_NE(it, nullptr);
  // The iterator gives the spelling stored on the disk, not the one searched for.
  EXPECT_EQ(str(it->name()), u"data.bin");
  std::unique_ptr<ri_file> f(root->open_read_id(it.get()));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size(), 3u);
  // The search had one match, so this step leaves the iterator without an entry, and opening by it
  // must fail cleanly.
  it->next();
  EXPECT_EQ(root->open_read_id(it.get()), nullptr);
  EXPECT_EQ(root->status, status_not_found);
  EXPECT_EQ(root->open_read_id(nullptr), nullptr);
}

TEST(HostDir, SelfEntryOfSubdirectoryAndDriveRoot) {
  TempDrive t;
  fs::create_directory(t.file("sub"));
  auto root = t.root();
  std::unique_ptr<rio_dir> sub(root->open_dir(u"sub"));
  std::unique_ptr<i_dir::iterator> self(sub->self_entry());
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(str(self->name()), u"sub");
  EXPECT_EQ(self->kind(), kind_directory);
  std::unique_ptr<i_dir::iterator> drive(root->self_entry());
  ASSERT_NE(drive, nullptr);
  // A drive root has no entry in a parent folder, so its self entry is the drive itself, named
  // without the backslash.
  EXPECT_EQ(str(drive->name()), u"T:");
}

TEST(HostDir, OpenPathAnswersTheHoldingDirectory) {
  TempDrive t;
  auto root = t.root();
  const char16_t* name = u"sub\\deeper\\file.txt";
  // The folders sub and deeper do not exist: open_path only splits the text at the last backslash.
  // It also moves the caller's pointer on to the remaining file name, and leaves it alone when
  // there is no folder part.
  std::unique_ptr<rio_dir> d(root->open_path(&name));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(str(d->path()), u"T:\\sub\\deeper\\");
  EXPECT_EQ(str(name), u"file.txt");
  const char16_t* plain = u"file.txt";
  std::unique_ptr<rio_dir> same(root->open_path(&plain));
  EXPECT_EQ(str(same->path()), u"T:\\");
  EXPECT_EQ(str(plain), u"file.txt");
}

TEST(HostDir, MachineLevelListsPresentDrives) {
  TempDrive t;
  auto root = t.root();
  // Climbing above the drive root reaches the machine level, whose path is empty and whose entries
  // are drives, so files cannot be opened there.
  std::unique_ptr<rio_dir> machine(root->open_dir(u"..\\.."));
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(str(machine->path()), u"");
  EXPECT_EQ(machine->open_read(u"x"), nullptr);
  EXPECT_EQ(machine->status, status_not_found);
  std::set<std::u16string> letters;
  std::unique_ptr<i_dir::iterator> it(machine->begin());
  // The null check lets a failed begin() show up as an empty set in the comparison below.
  for (; it && it->status == status_ok; it->next()) letters.insert(it->name());
  EXPECT_EQ(letters, (std::set<std::u16string>{u"T:", u"Z:"}));
  std::unique_ptr<i_dir::iterator> one(machine->find(u"t:"));
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(str(one->name()), u"T:");
  EXPECT_EQ(one->kind(), kind_fixed);
  // "q:" has the form of a drive but is absent, which gives status_end; "tt" is no drive name at
  // all and gives status_not_found.
  EXPECT_EQ(machine->find(u"q:"), nullptr);
  EXPECT_EQ(machine->status, status_end);
  EXPECT_EQ(machine->find(u"tt"), nullptr);
  EXPECT_EQ(machine->status, status_not_found);
  EXPECT_EQ(machine->self_entry(), nullptr);
  EXPECT_EQ(machine->status, status_not_supported);
}

TEST(HostDir, RelationComparesWholeComponentsWithoutCase) {
  TempDrive t;
  auto root = t.root();
  std::unique_ptr<rio_dir> work(root->open_dir(u"T:\\work"));
  std::unique_ptr<rio_dir> sub(root->open_dir(u"T:\\Work\\sub"));
  std::unique_ptr<rio_dir> shop(root->open_dir(u"T:\\workshop"));
  std::unique_ptr<rio_dir> again(root->open_dir(u"t:\\WORK"));
  std::unique_ptr<rio_dir> machine(root->open_dir(u"..\\.."));
  // The result is 0 for the same directory, 1 when the argument lies below this one and 2
  // otherwise, null included. It depends on direction: work to sub is 1, sub to work is 2.
  EXPECT_EQ(work->relation(sub.get()), 1);
  // "T:\work" is a plain text prefix of "T:\workshop", so comparing characters without component
  // borders would wrongly answer 1.
  EXPECT_EQ(work->relation(shop.get()), 2);
  EXPECT_EQ(work->relation(again.get()), 0);
  EXPECT_EQ(work->relation(work.get()), 0);
  EXPECT_EQ(sub->relation(work.get()), 2);
  EXPECT_EQ(work->relation(nullptr), 2);
  EXPECT_EQ(machine->relation(work.get()), 1);
}

TEST(HostDir, VolumeKindAndFreeSpace) {
  TempDrive t("cdrom");
  fs::create_directory(t.file("sub"));
  auto root = t.root();
  std::unique_ptr<rio_dir> sub(root->open_dir(u"sub"));
  EXPECT_EQ(root->volume_kind(), kind_cdrom);
  EXPECT_EQ(sub->volume_kind(), kind_cdrom);
  t.set_options("quota=100000");
  uint64_t total = 1, free = 1, avail = 1;
  sub->free_space(&total, &free, &avail);
  // The high bit of GetVersion is set on the Windows 9x family. There the query may fail and the
  // checks are skipped; on the NT family it must succeed.
  if ((GetVersion() & 0x80000000u) == 0 || sub->status == status_ok) {
    EXPECT_EQ(sub->status, status_ok);
    EXPECT_LE(avail, 100000u);
    EXPECT_GT(avail, 0u);
  }
}

TEST(HostDir, DeleteAndRenameReportTheirOwnCodes) {
  TempDrive t;
  t.put("a.txt", "a");
  t.put("b.txt", "b");
  auto root = t.root();
  root->rename_file(u"a.txt", u"c.txt");
  EXPECT_EQ(root->status, status_ok);
  EXPECT_EQ(t.get("c.txt"), "a");
  // Renaming does not replace an existing target, so b.txt keeps its content and c.txt stays for
  // the next attempt.
  root->rename_file(u"c.txt", u"b.txt");  // the target exists
  EXPECT_EQ(root->status, status_rename_failed);
  root->rename_file(u"c.txt", u"b?.txt");
  EXPECT_EQ(root->status, status_rename_failed);
  root->delete_file(u"b.txt");
  EXPECT_EQ(root->status, status_ok);
  EXPECT_FALSE(fs::exists(t.file("b.txt")));
  // Deleting a file that is already gone reports the delete code, not status_not_found.
  root->delete_file(u"b.txt");
  EXPECT_EQ(root->status, status_delete_failed);
}

TEST(HostDir, UnknownTimeIsZero) {
  // The zone must be set, and tzset called, before any time is converted. POSIX offsets count
  // westward, hence the minus sign for a zone east of UTC.
  setenv("TZ", "XST-2", 1);  // two hours east of UTC
  tzset();
  TempDrive t;
  t.put("epoch.txt", "");
  t.put("later.txt", "");
  using namespace std::chrono;
  // At UTC+2, -7200 seconds is exactly local midnight on the first day of 1970. That reads as 0
  // rather than -7200000.
  fs::last_write_time(t.file("epoch.txt"), fs::file_time_type::clock::from_sys(sys_seconds(seconds(-7200))));
  fs::last_write_time(t.file("later.txt"), fs::file_time_type::clock::from_sys(sys_seconds(seconds(1000))));
  auto root = t.root();
  std::unique_ptr<i_dir::iterator> a(root->find(u"epoch.txt"));
  std::unique_ptr<i_dir::iterator> b(root->find(u"later.txt"));
  EXPECT_EQ(a->modified_time(), 0);
  // A known time is not shifted by the zone: 1000 seconds after the UTC epoch gives 1000000
  // milliseconds.
  EXPECT_EQ(b->modified_time(), 1000000);
  // The zone belongs to the whole process, so it is put back for the tests that follow.
  unsetenv("TZ");
  tzset();
}

TEST(BinaryIdentifier, ClonesShareOneBlockFreedOnce) {
  const char16_t name[] = u"x.txt";
  // The length counts bytes, terminator included: six char16_t units make 12.
  i_dir::identifier* a = binary_identifier::make(name, sizeof name);
  i_dir::identifier* b = a->clone();
  i_dir::identifier* c = b->clone();
  i_dir::identifier* d = a->clone();
  EXPECT_EQ(static_cast<binary_identifier*>(c)->bytes(), static_cast<binary_identifier*>(a)->bytes());
  // The original and two clones go first, leaving a clone of a clone as the last user of the
  // block, so its lifetime must not depend on which object made it.
  delete b;
  delete a;
  delete d;
  EXPECT_EQ(static_cast<binary_identifier*>(c)->length(), sizeof name);
  delete c;  // AddressSanitizer reports a double free or a leak
}

TEST(HostDir, IdentifierHoldsTheNameInTheFamilyForm) {
  TempDrive t;
  t.put("f.txt", "");
  auto root = t.root();
  std::unique_ptr<i_dir::iterator> it(root->find(u"f.txt"));
  std::unique_ptr<i_dir::identifier> id(it->identifier());
  auto* b = dynamic_cast<binary_identifier*>(id.get());
  ASSERT_NE(b, nullptr);
  // Both forms include the terminator: six bytes of narrow text on the 9x family, six two-byte
  // units, 12 bytes, on NT.
  if (GetVersion() & 0x80000000u)
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->bytes()), b->length()), std::string("f.txt", 6));
  else
    EXPECT_EQ(b->length(), 12u);
}

TEST(CurrentDir, IsMadeOnceForTheProfileFamily) {
  rio_dir* a = get_current_dir();
  // Repeated calls return the same object, so callers must not delete it.
  EXPECT_EQ(a, get_current_dir());
  bool nine = (GetVersion() & 0x80000000u) != 0;
  EXPECT_EQ(dynamic_cast<win9x_dir*>(a) != nullptr, nine);
  std::u16string program = program_path();
  // This holds only while the test program's path contains host_layer_test.
  EXPECT_NE(program.find(u"host_layer_test"), std::u16string::npos);
}

}  // namespace
