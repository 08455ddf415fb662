// Drive-letter families over sfdisk-made images: which partition gets which
// letter under each rule set, and the marks for partitions beyond CHS.
#include <gtest/gtest.h>

#include "engine/disk/letter_families.h"
#include "engine/disk/model_refresh.h"
#include "tests/disks/multi_disk.h"
#include "tests/support/disk_image.h"

namespace volcore {
namespace {

using Specs = std::vector<stvtest::PartitionSpec>;

// A primary of `type` (active when asked) and one logical of `logical` behind
// an extended link of `link`.
Specs PrimaryAndLogical(uint8_t type, bool active, uint8_t link, uint8_t logical) {
  // The primary covers sectors 2048 to 4095 and the extended partition 4096 to 8191. The logical
  // starts 64 sectors into it, at 4160, which leaves sector 4096 free for its EBR. Its number is
  // given as 5 because logical partitions are numbered from 5, however many primary slots are in
  // use.
  return {{.start = 2048, .size = 2048, .type = type, .bootable = active},
          {.start = 4096, .size = 4096, .type = link},
          {.number = 5, .start = 4096 + 64, .size = 2048, .type = logical}};
}

// One expected letter: `disk` is the index into the case's images, not a BIOS number, and `letter`
// is kNoLetter where the family must leave the partition without one.
struct Want {
  size_t disk;
  uint32_t partition;  // scheme-0 number
  int family;
  uint8_t letter;
};

// `bios` runs parallel to `disks`, and a 0 there stands for a disk the BIOS does not reach. `want`
// may name just the pairs that matter to the case; partitions and families left out of it are not
// checked.
struct FamilyCase {
  const char* name;
  std::vector<Specs> disks;
  std::vector<uint8_t> bios;
  std::vector<Want> want;
};

// Builds fresh images and a fresh computer for each case, refreshes the model once and then
// compares the letters stored on the holders, so one refresh has to fill in the letters of the
// different families together.
TEST(LetterFamilies, Cases) {
  // The first case shows the two basic orders. Families 1 and 2 go by phase: C and D to the
  // primaries of both disks, then E and F to the logicals. Family 0 goes disk by disk: C and D on
  // disk 0, E and F on disk 1. The LBA case shows that the link counts as well as the partition's
  // own type: a 0x06 logical behind 0x0F has no letter in families 2 and 5, but D in 0 and 3.
  const FamilyCase cases[] = {
      {"two BIOS disks: primaries first, then logicals",
       {PrimaryAndLogical(0x06, true, 0x05, 0x06), PrimaryAndLogical(0x06, true, 0x05, 0x06)},
       {0x80, 0x81},
       {{0, 1, 2, 'C'}, {1, 1, 2, 'D'}, {0, 5, 2, 'E'}, {1, 5, 2, 'F'},
        {0, 1, 1, 'C'}, {1, 1, 1, 'D'}, {0, 5, 1, 'E'}, {1, 5, 1, 'F'},
        {0, 1, 0, 'C'}, {0, 5, 0, 'D'}, {1, 1, 0, 'E'}, {1, 5, 0, 'F'}}},
      {"BIOS order is by drive number",
       {PrimaryAndLogical(0x06, true, 0x05, 0x06), PrimaryAndLogical(0x06, true, 0x05, 0x06)},
       {0x81, 0x80},
       {{1, 1, 2, 'C'}, {0, 1, 2, 'D'}, {1, 5, 2, 'E'}, {0, 5, 2, 'F'}}},
      {"only primary FAT32: family 2 none, family 3 one",
       {{{.start = 2048, .size = 4096, .type = 0x0B, .bootable = true}}},
       {0x80},
       {{0, 1, 2, kNoLetter}, {0, 1, 3, 'C'}, {0, 1, 0, 'C'}, {0, 1, 5, kNoLetter}, {0, 1, 7, 'C'}}},
      {"logical behind an LBA link",
       {PrimaryAndLogical(0x06, true, 0x0F, 0x06)},
       {0x80},
       {{0, 5, 5, kNoLetter}, {0, 5, 2, kNoLetter}, {0, 5, 3, 'D'}, {0, 5, 0, 'D'}, {0, 1, 5, 'C'}}},
      {"NTFS only in the NT families",
       {PrimaryAndLogical(0x07, true, 0x05, 0x06)},
       {0x80},
       {{0, 1, 2, kNoLetter}, {0, 5, 2, 'C'}, {0, 1, 4, 'C'}, {0, 5, 4, 'D'}, {0, 1, 6, 'C'}}},
      {"family 1 gives every matching primary first",
       {{{.start = 2048, .size = 1024, .type = 0x06},
         {.start = 3072, .size = 1024, .type = 0x06},
         {.start = 4096, .size = 4096, .type = 0x05},
         {.number = 5, .start = 4096 + 64, .size = 1024, .type = 0x06}}},
       {0x80},
       {{0, 1, 1, 'C'}, {0, 2, 1, 'D'}, {0, 5, 1, 'E'},
        {0, 1, 2, 'C'}, {0, 5, 2, 'D'}, {0, 2, 2, 'E'},
        {0, 1, 4, 'C'}, {0, 5, 4, 'D'}, {0, 2, 4, kNoLetter}}},
      {"a disk the BIOS does not reach: after the BIOS disks in 2, in phase order in 6",
       {PrimaryAndLogical(0x06, true, 0x05, 0x06), PrimaryAndLogical(0x06, true, 0x05, 0x06)},
       {0, 0x80},
       {{1, 1, 2, 'C'}, {1, 5, 2, 'D'}, {0, 1, 2, 'E'}, {0, 5, 2, 'F'},
        {1, 1, 6, 'C'}, {0, 1, 6, 'D'}, {1, 5, 6, 'E'}, {0, 5, 6, 'F'},
        {0, 1, 0, kNoLetter}, {0, 1, 1, kNoLetter}}},
  };
  for (const FamilyCase& k : cases) {
    SCOPED_TRACE(k.name);
    stvtest::TempDir dir;
    std::vector<std::string> images;
    for (size_t i = 0; i < k.disks.size(); ++i) {
      images.push_back(dir.file("d" + std::to_string(i) + ".img"));
      stvtest::make_disk(images.back(), 8 << 20, k.disks[i]);
    }
    // The images must exist by now, since each disk loads its file into memory in its constructor.
    disktest::ImageComputer c(images, k.bios);
    ASSERT_TRUE(refreshModel(c.computer, 0, nullptr));
    for (const Want& w : k.want) {
      holder* h = c.partition(w.disk, w.partition);
      // A missing partition ends the whole test here, as the next line would read through the null
      // pointer.
      ASSERT_NE(h, nullptr) << "disk " << w.disk << " partition " << w.partition;
      EXPECT_EQ(h->letter(w.family), w.letter)
          << "disk " << w.disk << " partition " << w.partition << " family " << w.family;
    }
  }
}

// Counting starts at C, so 24 letters are available, and 26 logicals leave the last two without
// one.
TEST(LetterFamilies, PastZNoLetters) {
  stvtest::TempDir dir;
  Specs specs = {{.start = 2048, .size = 30 * 128, .type = 0x05}};
  // Each logical takes a step of 128 sectors: 32 for its EBR and the gap, then 96 of its own. The
  // first covers 2080 to 2175 and the second starts at 2208. The 26 steps need 3328 of the 3840
  // sectors in the extended partition.
  for (int i = 0; i < 26; ++i)
    specs.push_back({.number = 5 + i, .start = uint64_t(2048 + i * 128 + 32), .size = 96, .type = 0x06});
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20, specs);
  disktest::ImageComputer c({img}, {0x80});
  ASSERT_TRUE(refreshModel(c.computer, 0, nullptr));
  for (uint32_t n = 5; n < 5 + 26; ++n) {
    holder* h = c.partition(0, n);
    ASSERT_NE(h, nullptr) << n;
    // Partition 28 gives 23 and so 'Z'; partition 29 gives 24 and gets kNoLetter.
    const uint8_t want = n - 5 < 24 ? uint8_t('C' + (n - 5)) : kNoLetter;
    EXPECT_EQ(h->letter(0), want) << n;
    EXPECT_EQ(h->letter(5), want) << n;
    EXPECT_EQ(h->letter(2), want) << n;
  }
}

TEST(LetterFamilies, BeyondChsIsMarkedInTheFirstPhaseOnly) {
  stvtest::TempDir dir;
  const std::string img = dir.file("d.img");
  stvtest::make_disk(img, 8 << 20, PrimaryAndLogical(0x06, true, 0x05, 0x06));
  // The same image serves twice because each disk works on its own copy in memory.
  disktest::ImageComputer c({img, img}, {0x80, 0});
  // CHS reaches sectors 0 ... 3023: the logical (4160 ...) lies beyond.
  c.disks[0]->lastCylinder = 2;
  // The disk without a BIOS number gets the same short geometry, so its unmarked letters below
  // cannot come from a larger CHS range. Both values must be set before the refresh that works out
  // the letters.
  c.disks[1]->lastCylinder = 2;
  ASSERT_TRUE(refreshModel(c.computer, 0, nullptr));
  // The primary (2048 ... 4095) ends beyond CHS: its first-phase letter is marked.
  holder* primary = c.partition(0, 1);
  EXPECT_EQ(primary->letter(2), 'C');
  // Equality rather than a bit test, so a further mark would fail too.
  EXPECT_EQ(primary->letterInfo(2), kLetterFirstPhase | kLetterBeyondChs);
  // The chain starts beyond CHS: cut in the first stage, so the logical gets
  // no first-phase letter, and its letter of the second stage is unmarked.
  holder* logical = c.partition(0, 5);
  EXPECT_EQ(logical->letter(2), 'D');
  EXPECT_EQ(logical->letterInfo(2), 0u);
  // The disk the BIOS does not reach gets letters without marks.
  EXPECT_EQ(c.partition(1, 1)->letter(2), 'E');
  EXPECT_EQ(c.partition(1, 1)->letterInfo(2), 0u);
}

}  // namespace
}  // namespace volcore
