// mount_record_test.cpp --- the attach request: the archive's name parts, the partition and the password
#include <string>

#include <gtest/gtest.h>

#include "app/explore/mount_record.h"
#include "library/endian.h"

namespace {

// Checks how MountRecord turns a path, a partition and a password into the descriptor of an attach
// request. Each setter is called on a record and the result read back through descriptor(), whose
// size field tells the short form from the one with a password. This helper reads a null name part
// as empty, so the tests accept either form.
std::u16string text(const char16_t* p) { return p != nullptr ? std::u16string(p) : std::u16string(); }

// The dot goes with the second part, so joining both parts gives the path back. The last dot of
// the whole path counts, even one in a folder name: "D:\a.b\noextension" splits after "D:\a".
TEST(MountRecord, ArchivePathIsSplitAtItsLastDot) {
  struct Case {
    std::u16string path, before, after;
  } cases[] = {
      {u"D:\\a.b\\x.y.vkz", u"D:\\a.b\\x.y", u".vkz"},
      {u"D:\\backup.vkz", u"D:\\backup", u".vkz"},
      {u"D:\\a.b\\noextension", u"D:\\a", u".b\\noextension"},
      {u"E:\\plain", u"E:\\plain", u""},
      {u"E:\\trailing.", u"E:\\trailing", u"."},
  };
  for (const Case& c : cases) {
    MountRecord record;
    ASSERT_TRUE(record.setArchivePath(FXWString(c.path.c_str())));
    const MountDescriptor* d = record.descriptor();
    EXPECT_EQ(text(d->nameBefore), c.before);
    EXPECT_EQ(text(d->nameAfter), c.after);
    EXPECT_EQ(d->size, VB_MOUNT_RECORD_SIZE);
    EXPECT_EQ(d->kind, VB_MOUNT_KIND_ARCHIVE_PARTITION);
  }
}

// 259 characters fit with the terminator; 260 would be cut, so the path is
// refused and the record keeps the name it had.
TEST(MountRecord, NamePartOf260CharactersIsRefusedNeverCut) {
  MountRecord record;
  ASSERT_TRUE(record.setArchivePath(FXWString(u"C:\\kept.vkz")));
  const std::u16string longest(259, u'n');
  // The limit holds for each part alone: 259 characters plus ".vkz" make 263 and are still taken.
  struct Case {
    std::u16string path;
    bool taken;
  } cases[] = {
      {longest + u".vkz", true},
      {longest + u"n.vkz", false},
      {u"C:\\x" + std::u16string(255, u'.'), true},   // the part after the last dot is one dot
      {u"C:\\x." + std::u16string(259, u'e'), false},  // "." and 259 letters: 260
      {u"C:\\x." + std::u16string(258, u'e'), true},
      {longest, true},
      {longest + u"n", false},
  };
  for (const Case& c : cases) {
    MountRecord fresh;
    EXPECT_EQ(fresh.setArchivePath(FXWString(c.path.c_str())), c.taken) << c.path.size();
    EXPECT_EQ(record.setArchivePath(FXWString(c.path.c_str())), c.taken);
    if (!c.taken) {
      EXPECT_EQ(text(record.descriptor()->nameBefore), u"C:\\kept") << "unchanged after a refusal";
    } else {
      EXPECT_EQ(text(record.descriptor()->nameBefore) + text(record.descriptor()->nameAfter), c.path);
      // Puts the known name back, so that a later refusal can be checked against it.
      ASSERT_TRUE(record.setArchivePath(FXWString(u"C:\\kept.vkz")));
    }
  }
}

TEST(MountRecord, NtfsIsAttachedAsNotFixed) {
  MountRecord record;
  record.setPartition(1u << 4, true, 3);
  EXPECT_EQ(record.descriptor()->driveMask, 1u << 4);
  EXPECT_EQ(record.descriptor()->fixed, 0u);
  EXPECT_EQ(record.descriptor()->item, 3u);
  // The second call must replace all three values, including setting fixed back to 1.
  record.setPartition(1u << 2, false, 1);
  EXPECT_EQ(record.descriptor()->fixed, 1u);
  EXPECT_EQ(record.descriptor()->item, 1u);
}

TEST(MountRecord, PasswordMakesTheLongerRecordAndGoesAgain) {
  MountRecord record;
  record.setPassword("s3cret");
  // Fetched once and read again after later setPassword calls, so the descriptor must stay in
  // place and be updated there.
  const MountDescriptor* d = record.descriptor();
  ASSERT_EQ(d->size, VB_MOUNT_RECORD_WITH_PASSWORD_SIZE);
  ASSERT_NE(d->password, nullptr);
  const auto* block = static_cast<const uint8_t*>(d->password);
  // The block starts with a 32-bit little-endian length, and the characters follow at offset 4.
  EXPECT_EQ(le::get32(block), 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block + 4), 6), "s3cret");

  record.setPassword("");
  EXPECT_EQ(d->size, VB_MOUNT_RECORD_SIZE) << "no password: the short record";
  EXPECT_EQ(d->password, nullptr);

  // 300 does not fit in one byte, so this also checks the upper bytes of the length.
  record.setPassword(std::string(300, 'p'));
  EXPECT_EQ(le::get32(static_cast<const uint8_t*>(d->password)), 300u);
}

}  // namespace
