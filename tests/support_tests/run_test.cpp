// The program runner and the temporary folder of the fixture library.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/disk_image.h"

namespace stvtest {
namespace {

TEST(Run, CapturesBothStreamsExitCodeAndInput) {
  RunResult r = run({"sh", "-c", "read x; echo out:$x; echo err >&2; exit 3"}, {.input = "abc\n"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "out:abc\n");
  EXPECT_EQ(r.err, "err\n");
}

TEST(Run, ArgumentsReachTheProgramUnchanged) {
  // No shell between us and the program: quotes and $ stay literal.
  RunResult r = run({"printf", "%s|", "a b", "$HOME", "'q'"});
  EXPECT_EQ(r.out, "a b|$HOME|'q'|");
}

TEST(Run, RunsInTheGivenFolderWithTheCLocale) {
  TempDir dir;
  RunResult r = run({"sh", "-c", "pwd; echo $LC_ALL $EXTRA"}, {.env = {{"EXTRA", "x"}}, .cwd = dir.path()});
  EXPECT_EQ(r.out, std::filesystem::canonical(dir.path()).string() + "\nC x\n");
  // A folder that is not there: the shell's "cannot change directory", not a run elsewhere.
  EXPECT_EQ(run({"pwd"}, {.cwd = dir.file("missing")}).exit_code, 126);
}

TEST(Run, MissingToolFailsNamingIt) {
  try {
    run({"stv-no-such-tool"});
    FAIL() << "a missing tool must not run";
  } catch (const FixtureError& e) {
    EXPECT_NE(std::string(e.what()).find("stv-no-such-tool"), std::string::npos) << e.what();
  }
}

TEST(Run, CheckedRunQuotesTheFailure) {
  try {
    run_checked({"sh", "-c", "echo broken >&2; exit 2"});
    FAIL() << "a failing program must throw";
  } catch (const FixtureError& e) {
    EXPECT_NE(std::string(e.what()).find("broken"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("exit code 2"), std::string::npos) << e.what();
  }
}

TEST(TempDirTest, ImagesAreListedWhileTheFolderLives) {
  std::string folder, image;
  {
    TempDir dir;
    folder = dir.path();
    image = make_image(dir.file("a.img"), 1 << 20);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    auto disks = listed_disks();
    EXPECT_NE(std::find(disks.begin(), disks.end(), image), disks.end());
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  auto disks = listed_disks();
  EXPECT_EQ(std::find(disks.begin(), disks.end(), image), disks.end());
}

}  // namespace
}  // namespace stvtest
