// reiserfs_crash_test.cpp --- volumes the kernel's driver left by a crash, their
// journal not replayed (made by fixtures/make-crashed-volumes): refused by every
// check, unchanged; and the journal states the hand-made cases build are theirs
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "tests/reiserfs/reiserfs_fixture.h"
#include "tests/support/stored_fixture.h"

using namespace volcore;
using namespace reisertest;

namespace {

constexpr uint32_t kJournalFirst = 18;
constexpr uint32_t kJournalSize = 8192;

struct Crashed {
  const char* fixture;
  // The journal header the driver left: nothing flushed yet (a first mount),
  // or the first unflushed transaction named.
  bool flushedBefore;
};
const Crashed kCrashed[] = {
    {"tests/reiserfs/fixtures/crashed-first-mount.img.xz", false},
    {"tests/reiserfs/fixtures/crashed-second-mount.img.xz", true},
};

std::unique_ptr<MemoryDevice> LoadFixture(const char* relative) {
  stvtest::TempDir dir;
  return Load(stvtest::stored_fixture(relative, dir.path()));
}

TEST(ReiserCrash, RefusedByEveryCheckAndLeftAsItWas) {
  registerFileSystems();
  for (const Crashed& c : kCrashed) {
    SCOPED_TRACE(c.fixture);
    auto dev = LoadFixture(c.fixture);
    const std::vector<uint8_t> before = dev->bytes();
    const uint32_t sectors = static_cast<uint32_t>(before.size() / 512);
    PartitionInformation full = Record(dev.get(), 0, sectors);
    EXPECT_STREQ(ErrorText(CheckVolumeStrict(full)), ErrJournal.text);
    EXPECT_FALSE(full.checked);
    PartitionInformation quick = Record(dev.get(), 0, sectors);
    EXPECT_STREQ(ErrorText(CheckVolume(quick)), ErrJournal.text);
    EXPECT_TRUE(dev->bytes() == before);
  }
}

// The hand-made journal cases of the check's tests write a header and one
// descriptor with its commit block; these are the fields the driver wrote.
TEST(ReiserCrash, HandMadeJournalStatesAreTheDrivers) {
  for (const Crashed& c : kCrashed) {
    SCOPED_TRACE(c.fixture);
    auto dev = LoadFixture(c.fixture);
    auto block = [&](uint32_t b) { return Block(*dev, b); };
    ASSERT_EQ(le::get32(block(kSbBlock) + 12), kJournalFirst);
    ASSERT_EQ(le::get32(block(kSbBlock) + 20), kJournalSize);
    const uint8_t* header = block(kJournalFirst + kJournalSize);
    const uint32_t lastFlushed = le::get32(header);
    const uint32_t firstUnflushed = le::get32(header + 4);
    const uint32_t mount = le::get32(header + 8);
    EXPECT_EQ(lastFlushed != 0, c.flushedBefore);
    if (!c.flushedBefore) {
      EXPECT_EQ(firstUnflushed, 0u);
    }
    // Replay starts here, with a transaction newer than the last flushed one,
    // of the header's mount, its commit block repeating id and length.
    const uint8_t* desc = block(kJournalFirst + firstUnflushed);
    ASSERT_EQ(std::memcmp(desc + kBs - 12, "ReIsErLB", 8), 0);
    const uint32_t id = le::get32(desc), length = le::get32(desc + 4);
    EXPECT_GT(id, lastFlushed);
    EXPECT_EQ(le::get32(desc + 8), mount);
    ASSERT_GT(length, 0u);
    const uint8_t* commit = block(kJournalFirst + (firstUnflushed + length + 1) % kJournalSize);
    EXPECT_EQ(le::get32(commit), id);
    EXPECT_EQ(le::get32(commit + 4), length);
  }
}

}  // namespace
