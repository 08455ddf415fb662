// A restore's hold finds every device the kernel stacks over the bytes it
// writes, wherever it runs: a write into bytes that another program holds
// through any of them is refused with nothing written, while a write beside
// them goes through at once. The disk library alone, on a loop disk of two
// ext2 partitions; partition 2's bytes are the ones another program holds.
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/fryzo/fryzo_fixture.h"
#include "tests/fryzo/host_fixtures.h"

namespace fryzo_test {
namespace held_over {

namespace fs = std::filesystem;

constexpr uint32_t kFirst = TwoExt2Partitions::kFirst, kSecond = TwoExt2Partitions::kSecond,
                   kSize = TwoExt2Partitions::kSize;
constexpr uint32_t kInFirst = kFirst + 100;
constexpr uint32_t kInSecond = kSecond + 100;
constexpr uint32_t kBehind = 12000;

// Where the case runs the disk library: here, or in a child process in a
// user and network namespace of its own, where no uevent arrives and no
// device node can be made.
enum class Where { Here, WithoutUevents };

// What the other program holds, and when it takes it.
struct InUseCase {
  const char* name;
  uint32_t beside;  // a sector to write beside what it holds
  // Before the hold begins: the other program's state set up. `meanwhile`
  // runs after the hold began, before the write into partition 2.
  std::function<void(class HoldInUse&)> before;
  std::function<void(class HoldInUse&)> meanwhile;
  // Also run without uevents. A device held open is seen only where the
  // other program's descriptors may be read, which a user namespace of its
  // own may not.
  bool without_uevents = true;
};

void PrintTo(const InUseCase& c, std::ostream* os) { *os << c.name; }
void PrintTo(Where where, std::ostream* os) { *os << (where == Where::Here ? "here" : "without uevents"); }

class HoldInUse : public FryzoTest, public ::testing::WithParamInterface<std::tuple<InUseCase, Where>> {
 public:
  const Loop& disk() const { return *disk_; }
  std::string folder(const std::string& name) const { return dir.path() + "/" + name; }
  // Partition 2's bytes, a loop of their own over the disk's node.
  Loop& loop_over_second(const std::string& device) {
    loops_.push_back(std::make_unique<Loop>(device, uint64_t{kSecond} * 512, uint64_t{kSize} * 512));
    return *loops_.back();
  }
  Loop& loop_over(const std::string& device) {
    loops_.push_back(std::make_unique<Loop>(device, 0, 0));
    return *loops_.back();
  }
  // Mounted read-write by a process of its own, in its own mount namespace.
  void mount_elsewhere(const std::string& node) {
    mounts_.push_back(std::make_unique<MountedElsewhere>(node, folder("m" + std::to_string(mounts_.size())), true));
  }
  // Held open, read-write, by a process that claims nothing.
  void hold_open(const std::string& node) {
    open_.push_back(std::make_unique<Background>(
        std::vector<std::string>{"sh", "-c", "exec 3<>\"$0\" && exec sleep infinity", node}, Background::Group::Own));
  }

 protected:
  void SetUp() override {
    FryzoTest::SetUp();
    TwoExt2Partitions::make(dir.file("d.img"), disk_);
  }
  void TearDown() override {
    open_.clear();
    mounts_.clear();
    while (!loops_.empty()) loops_.pop_back();
    FryzoTest::TearDown();
  }

  std::optional<Loop> disk_;
  std::vector<std::unique_ptr<Loop>> loops_;
  std::vector<std::unique_ptr<MountedElsewhere>> mounts_;
  std::vector<std::unique_ptr<Background>> open_;
};

// The library's answers in a run: the write beside, the write into
// partition 2, and whether partition 2's sector stayed as it was.
struct Answers {
  uint32_t beside = 0xFFFF, into = 0xFFFF;
  bool kept = false;
};

// The hold begun by a write behind the partitions; `meanwhile`; then the
// two writes. Reads through the disk's own device, which the writes go through.
Answers WriteInTheHold(const std::string& device, uint32_t beside, const std::function<void()>& meanwhile) {
  Answers answers;
  stvtest::set_disks({device});
  SbInitInfo info{};
  info.size = sizeof info;
  sbHandle drive = nullptr;
  if (sbInitLib(&info) != SB_OK || sbOpenDrive(1, &drive) != SB_OK) return answers;
  const std::vector<uint8_t> ones(512, 0xA5);
  const std::string before = stvtest::read_bytes(device, uint64_t{kInSecond} * 512, 512);
  if (sbWriteDrive(drive, kBehind, 0, 1, ones.data()) != SB_OK) return answers;
  meanwhile();
  answers.beside = sbWriteDrive(drive, beside, 0, 1, ones.data());
  answers.into = sbWriteDrive(drive, kInSecond, 0, 1, ones.data());
  answers.kept = stvtest::read_bytes(device, uint64_t{kInSecond} * 512, 512) == before;
  sbInvalidateDrive(drive, nullptr);
  sbDoneLib();
  return answers;
}

TEST_P(HoldInUse, NothingIsWrittenUnderIt) {
  const auto& [use, where] = GetParam();
  use.before(*this);
  Answers answers;
  if (where == Where::Here) {
    answers = WriteInTheHold(disk().device(), use.beside, [&] { use.meanwhile(*this); });
  } else {
    // The child writes; this process changes the host's state meanwhile
    // (a user namespace of one's own may not mount).
    int asked[2], done[2], answer[2];
    ASSERT_EQ(::pipe(asked), 0);
    ASSERT_EQ(::pipe(done), 0);
    ASSERT_EQ(::pipe(answer), 0);
    const stvtest::PrivateMountsResult child = stvtest::InOwnUserAndNetwork(
        [&] {
          const Answers got = WriteInTheHold(disk().device(), use.beside, [&] {
            char back;
            (void)!::write(asked[1], "x", 1);
            (void)!::read(done[0], &back, 1);
          });
          return ::write(answer[1], &got, sizeof got) == sizeof got ? 0 : 1;
        },
        [&] {
          // A child that never asks ends with its end of the pipe.
          ::close(asked[1]);
          char go;
          try {
            if (::read(asked[0], &go, 1) == 1) use.meanwhile(*this);
          } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
          }
          (void)!::write(done[1], "x", 1);
        });
    ASSERT_TRUE(child.ran) << child.why;
    ASSERT_EQ(child.code, 0) << "the child could not report";
    ASSERT_EQ(::read(answer[0], &answers, sizeof answers), static_cast<ssize_t>(sizeof answers));
    for (int fd : {asked[0], done[0], done[1], answer[0], answer[1]}) ::close(fd);
  }
  EXPECT_EQ(answers.beside, SB_OK) << "a write beside what is in use";
  EXPECT_EQ(answers.into, SB_ERROR_SHARING_VIOLATION) << "a write under another program's hold";
  EXPECT_TRUE(answers.kept) << "partition 2 was written";
}

void Nothing(HoldInUse&) {}

const InUseCase kCases[] = {
    // A partition node the table lost, mounted.
    {"StaleNode", kInFirst,
     [](HoldInUse& c) {
       lose_from_the_table(c.disk(), 2);
       c.mount_elsewhere(c.disk().partition(2));
     },
     Nothing},
    // A loop over that node, mounted; the node itself free.
    {"LoopOverAStaleNode", kInFirst,
     [](HoldInUse& c) {
       lose_from_the_table(c.disk(), 2);
       c.mount_elsewhere(c.loop_over(c.disk().partition(2)).device());
     },
     Nothing},
    // A loop over a loop over the disk's node at partition 2, mounted.
    {"LoopOverALoop", kInFirst,
     [](HoldInUse& c) { c.mount_elsewhere(c.loop_over(c.loop_over_second(c.disk().device()).device()).device()); },
     Nothing},
    // A loop over partition 2's bytes set up and mounted after the hold began.
    {"LoopSetUpInTheHold", kInFirst, Nothing,
     [](HoldInUse& c) { c.mount_elsewhere(c.loop_over_second(c.disk().device()).device()); }},
    // A partition the kernel learns after the hold began, mounted at once.
    // (Partition 1 is mounted from the start: the disk's claim, which no
    // partition's claim could pass, is refused.)
    {"PartitionShownInTheHold", kBehind,
     [](HoldInUse& c) {
       stvtest::run_checked({"partx", "-d", "--nr", "2", c.disk().device()});
       c.mount_elsewhere(c.disk().partition(1));
     },
     [](HoldInUse& c) {
       stvtest::run_checked({"partx", "-a", "--nr", "2", c.disk().device()});
       ASSERT_TRUE(stvtest::wait_until([&] { return fs::exists(c.disk().partition(2)); }, std::chrono::seconds(5)));
       c.mount_elsewhere(c.disk().partition(2));
     }},
    // Partition 2 mounted, its node gone from /dev (as in a container's /dev).
    {"PartitionWithoutANode", kInFirst,
     [](HoldInUse& c) {
       c.mount_elsewhere(c.disk().partition(2));
       fs::remove(c.disk().partition(2));
     },
     Nothing},
    // A loop over partition 2's bytes that another program holds open
    // without claiming it.
    {"LoopHeldOpen", kInFirst, [](HoldInUse& c) { c.hold_open(c.loop_over_second(c.disk().device()).device()); }, Nothing,
     false},
};

std::vector<std::tuple<InUseCase, Where>> Everywhere() {
  std::vector<std::tuple<InUseCase, Where>> cases;
  for (const InUseCase& c : kCases) {
    cases.emplace_back(c, Where::Here);
    if (c.without_uevents) cases.emplace_back(c, Where::WithoutUevents);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Hold, HoldInUse, ::testing::ValuesIn(Everywhere()),
                         [](const ::testing::TestParamInfo<std::tuple<InUseCase, Where>>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Where::Here ? "" : "WithoutUevents");
                         });

}  // namespace held_over
}  // namespace fryzo_test
