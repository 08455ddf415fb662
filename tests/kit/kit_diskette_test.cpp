// kit_diskette_test.cpp --- what stvkit asks and reports when the diskette or the rescue files are not as they should be
//
// Every case ends with exit code 0 and either the congratulation (the set
// was written after the user put things right) or none (the user gave up).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/kit/kit_build_fixture.h"
#include "tests/kit/kit_fixture.h"
#include "tests/support/run.h"

namespace {

using namespace kittest;
namespace fs = std::filesystem;

const std::string kDrive = "A:\\";
constexpr uint32_t kOkCancel = mb::kOk | mb::kCancel;

// Ends without a further box: a box would keep the program waiting.
::testing::AssertionResult EndsWithZero(Kit& kit) {
  if (!Eventually([&] { return !kit.Running(); })) {
    Shoot("kit_still_running");
    return ::testing::AssertionFailure() << "still running, waiting for an answer";
  }
  int code = kit.Wait();
  if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
  return ::testing::AssertionSuccess();
}

std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool HoldsTheSet(const std::string& folder) {
  return fs::exists(folder + "/kestrow.sys") && fs::exists(folder + "/kestrow.cfg") &&
         fs::exists(folder + "/image1.bin");
}

// The diskette's boot sector carries the boot code once the set is written.
bool MadeBootable(const std::string& image, const std::string& before) {
  std::string now = Slurp(image).substr(0, 512);
  return now != before.substr(0, 512) && now.substr(510, 2) == "\x55\xAA";
}

class KitDiskette : public KitBuild {
 protected:
  // Welcome -> drives -> insert diskette -> Proceed.
  bool Proceed() {
    unsigned long wizard = ToPage(2);
    return wizard != 0 && Next(wizard);
  }
};

// A diskette that holds a file: question 457 before the boot sector is read.

struct FormatCase {
  const char* name;
  bool format;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class KitFormatOffer : public KitDiskette, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(KitFormatOffer, NonEmptyDisketteIsOfferedForFormatting) {
  const bool format = GetParam().format;
  world.InsertDiskette(1);
  Spit(world.disketteFolder(1) + "/old.txt", "kept unless formatted");
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  ASSERT_NE(WaitForWindow(confirmation, Confirmation(457)), 0u);
  Shoot("kit_format_offer");
  if (format) {
    // The shell's format dialog is the user's to work: the stand-in only
    // records the call, so the user's format is done here, before Yes
    // lets the build read the diskette.
    fs::remove(world.disketteFolder(1) + "/old.txt");
    world.MakeDiskette(1);
  }
  ASSERT_TRUE(Answer(confirmation, Confirmation(457), format ? "alt+y" : "alt+n"));
  ASSERT_TRUE(Answer(BuilderTitle(), Info(305), "alt+k"));
  EXPECT_TRUE(EndsWithZero(kit));

  std::vector<std::string> formats;
  for (const std::string& line : world.RecordedCalls())
    if (line.rfind("SHFormatDrive ", 0) == 0) formats.push_back(line);
  EXPECT_TRUE(HoldsTheSet(world.disketteFolder(1)));
  if (!format) {
    EXPECT_TRUE(formats.empty());
    EXPECT_EQ(Slurp(world.disketteFolder(1) + "/old.txt"), "kept unless formatted");
    return;
  }
  ASSERT_EQ(formats.size(), 1u);
  std::istringstream call(formats[0].substr(14));
  unsigned long window = 0, drive = 9, id = 0, options = 9;
  call >> window >> drive >> id >> options;
  EXPECT_NE(window, 0u) << formats[0];  // the status window's
  EXPECT_EQ(drive, 0u);
  EXPECT_EQ(id, 0xFFFFu);
  const char* profile = std::getenv("STAVEMARK_WINDOWS");
  EXPECT_EQ(options, profile != nullptr && std::string(profile) == "9x" ? 0u : 1u);
  EXPECT_FALSE(fs::exists(world.disketteFolder(1) + "/old.txt"));
}

INSTANTIATE_TEST_SUITE_P(Answers, KitFormatOffer,
                         ::testing::Values(FormatCase{"Yes", true}, FormatCase{"No", false}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(KitDiskette, FurtherDisketteWithFilesIsOfferedToo) {
  Spit(world.programDir() + "/kernel.dat", Pattern(1200000, 6));
  Spit(world.programDir() + "/ramdisk.dat", Pattern(500000, 7));
  world.InsertDiskette(1);
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  ASSERT_NE(WaitForWindow(BuilderTitle(), Info(733, "2")), 0u);
  world.MakeDiskette(2);
  Spit(world.disketteFolder(2) + "/old.txt", "kept");
  world.InsertDiskette(2);
  ASSERT_TRUE(Answer(BuilderTitle(), Info(733, "2"), "alt+k"));
  ASSERT_TRUE(Answer(confirmation, Confirmation(457), "alt+n"));
  ASSERT_TRUE(Answer(BuilderTitle(), Info(305), "alt+k"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_EQ(Files(world.disketteFolder(2)), (std::vector<std::string>{"image2.bin", "old.txt"}));
}

// A write-protected diskette: question 312 while the boot sector is written.

TEST_F(KitDiskette, WriteProtectionLiftedGoesOn) {
  world.InsertDiskette(1, "quota=1457664,readonly");
  const std::string before = Slurp(world.disketteImage(1));
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  unsigned long question = WaitForWindow(error, Error(312, kDrive, kOkCancel));
  ASSERT_NE(question, 0u);
  // The question covers the status window; moved aside, it uncovers it.
  MoveAside(question);
  std::string status = ShootPainted("kit_status_window", BuilderTitle(), kStatus);
  EXPECT_LT(BlackShare(status), 0.2) << status;
  world.InsertDiskette(1);  // the protection is lifted
  ASSERT_TRUE(Answer(error, Error(312, kDrive, kOkCancel), "alt+k"));
  ASSERT_TRUE(Answer(BuilderTitle(), Info(305), "alt+k"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_TRUE(MadeBootable(world.disketteImage(1), before));
  EXPECT_TRUE(HoldsTheSet(world.disketteFolder(1)));
}

TEST_F(KitDiskette, WriteProtectionCancelledEndsWithoutTheCongratulation) {
  world.InsertDiskette(1, "quota=1457664,readonly");
  const std::string before = Slurp(world.disketteImage(1));
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  // OK with the protection still on asks again; Cancel ends the build.
  ASSERT_TRUE(Answer(error, Error(312, kDrive, kOkCancel), "alt+k"));
  ASSERT_TRUE(Answer(error, Error(312, kDrive, kOkCancel), "alt+c"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_EQ(Slurp(world.disketteImage(1)), before);
  EXPECT_TRUE(fs::is_empty(world.disketteFolder(1)));
}

// A drive without a diskette: question 728 until one is in, or Cancel.

TEST_F(KitDiskette, DriveNotReadyIsAskedForUntilADisketteIsIn) {
  world.InsertDiskette(1, "quota=1457664,notready");
  const std::string before = Slurp(world.disketteImage(1));
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  ASSERT_TRUE(Answer(error, Error(728, kDrive, kOkCancel), "alt+k"));  // still none in: asked again
  // The diskette goes in while the second question waits: in before it
  // shows, the retry could find it already.
  ASSERT_NE(WaitForWindow(error, Error(728, kDrive, kOkCancel)), 0u);
  world.InsertDiskette(1);
  ASSERT_TRUE(Answer(error, Error(728, kDrive, kOkCancel), "alt+k"));
  ASSERT_TRUE(Answer(BuilderTitle(), Info(305), "alt+k"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_TRUE(MadeBootable(world.disketteImage(1), before));
}

TEST_F(KitDiskette, DriveNotReadyCancelledTouchesNothing) {
  world.InsertDiskette(1, "quota=1457664,notready");
  const std::string before = Slurp(world.disketteImage(1));
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  ASSERT_TRUE(Answer(error, Error(728, kDrive, kOkCancel), "alt+c"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_EQ(Slurp(world.disketteImage(1)), before);
  EXPECT_TRUE(fs::is_empty(world.disketteFolder(1)));
}

// One thing after another: no diskette, then a protected one, then the
// protection lifted. Each state asks its own question once per attempt.
TEST_F(KitDiskette, NotReadyThenWriteProtectedThenWritable) {
  world.InsertDiskette(1, "quota=1457664,notready");
  const std::string before = Slurp(world.disketteImage(1));
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  // Each change is made while the question it answers is on screen, so the
  // program cannot have looked at the drive since.
  ASSERT_NE(WaitForWindow(error, Error(728, kDrive, kOkCancel)), 0u);
  world.InsertDiskette(1, "quota=1457664,readonly");
  ASSERT_TRUE(Answer(error, Error(728, kDrive, kOkCancel), "alt+k"));
  ASSERT_NE(WaitForWindow(error, Error(312, kDrive, kOkCancel)), 0u);
  world.InsertDiskette(1);
  ASSERT_TRUE(Answer(error, Error(312, kDrive, kOkCancel), "alt+k"));
  ASSERT_TRUE(Answer(BuilderTitle(), Info(305), "alt+k"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_TRUE(MadeBootable(world.disketteImage(1), before));
}

// A diskette whose boot sector cannot be read: reported once, and the build ends.
TEST_F(KitDiskette, UnreadableBootSectorIsReportedOnce) {
  world.InsertDiskette(1);
  fs::resize_file(world.disketteImage(1), 0);
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  ASSERT_TRUE(Answer(error, Error(1107), "alt+k"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_TRUE(fs::is_empty(world.disketteFolder(1)));
}

// Failures while the files are copied.

TEST_F(KitDiskette, FullDisketteOnAFileShowsInsufficientSpaceAndTheSetCanStartAgain) {
  // Room for the boot manager, not for the next files.
  world.InsertDiskette(1, "quota=1000");
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  ASSERT_TRUE(Answer(error, Error(737), "alt+k"));
  // The user starts the set again with a roomier first diskette.
  world.InsertDiskette(2);
  ASSERT_TRUE(Answer(error, Error(219, "", kOkCancel), "alt+k"));
  ASSERT_TRUE(Answer(BuilderTitle(), Info(305), "alt+k"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_EQ(Files(world.disketteFolder(2)),
            (std::vector<std::string>{"image1.bin", "kestrow.cfg", "kestrow.sys", "ramdisk.exe", "splash.run"}));
}

TEST_F(KitDiskette, FullDisketteGivenUpEndsWithoutTheCongratulation) {
  world.InsertDiskette(1, "quota=1000");
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  ASSERT_TRUE(Answer(error, Error(737), "alt+k"));
  ASSERT_TRUE(Answer(error, Error(219, "", kOkCancel), "alt+c"));
  EXPECT_TRUE(EndsWithZero(kit));
}

TEST_F(KitDiskette, WriteProtectedSecondDisketteShowsBothReportsThenAsksAgain) {
  Spit(world.programDir() + "/kernel.dat", Pattern(1200000, 6));
  Spit(world.programDir() + "/ramdisk.dat", Pattern(500000, 7));
  world.InsertDiskette(1);
  Kit kit = world.Start();
  ASSERT_TRUE(Proceed());
  ASSERT_NE(WaitForWindow(BuilderTitle(), Info(733, "2")), 0u);
  world.InsertDiskette(2, "quota=1457664,readonly");
  ASSERT_TRUE(Answer(BuilderTitle(), Info(733, "2"), "alt+k"));
  ASSERT_TRUE(Answer(error, Error(311, kDrive), "alt+k"));
  ASSERT_TRUE(Answer(error, Error(224), "alt+k"));
  world.InsertDiskette(2);  // the protection is lifted
  ASSERT_TRUE(Answer(error, Error(724, "", kOkCancel), "alt+k"));
  ASSERT_TRUE(Answer(BuilderTitle(), Info(305), "alt+k"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_EQ(Files(world.disketteFolder(2)), std::vector<std::string>{"image2.bin"});
}

// The rescue CD without its boot program: 1108 names it, and the recorder
// never starts a session.

TEST_F(KitDiskette, MissingCdBootIsReportedAndNothingIsBurnt) {
  stvtest::run_checked({"zip", "-q", "-d", world.programDir() + "/stvkit.dat", "cdboot.sys"});
  world.RegisterRecorder(true);
  Kit kit = world.Start();
  unsigned long wizard = ToRecorderPage();
  ASSERT_NE(wizard, 0u);
  ASSERT_TRUE(Next(wizard));  // Proceed
  ASSERT_TRUE(Answer(error, Error(1108, "cdboot.sys"), "alt+k"));
  EXPECT_TRUE(EndsWithZero(kit));
  EXPECT_FALSE(fs::exists(world.recorderState() + "/disc.img"));
  EXPECT_EQ(Slurp(world.recorderState() + "/log").find("[-multi]"), std::string::npos)
      << Slurp(world.recorderState() + "/log");
}

}  // namespace
