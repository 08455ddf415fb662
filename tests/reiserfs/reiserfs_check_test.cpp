// reiserfs_check_test.cpp --- ReiserFS check: counts from the tree walk, the used-block
// map, the journal test and the damage the walk must refuse
#include <gtest/gtest.h>

#include "engine/error.h"
#include "generic/iface.h"
#include "library/endian.h"
#include "reiserfs/reiserfs_processor.h"
#include "tests/reiserfs/reiserfs_fixture.h"

using namespace volcore;
using namespace reisertest;

namespace {

TEST(ReiserSynthesis, ToolsAcceptTheVolume) {
  stvtest::TempDir dir;
  for (bool tall : {false, true}) {
    Populated p = MakePopulated(dir.path(), tall ? "tall" : "flat", 40, tall);
    EXPECT_EQ(FsckProblems(p.image), "");
    EXPECT_EQ(CompareFiles(p.image, p.entries), "");
    DebugInfo d = Debug(p.image);
    EXPECT_EQ(d.root, p.manifest.root);
    EXPECT_EQ(d.height, p.manifest.height + 1);
  }
}

}  // namespace
