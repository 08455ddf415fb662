// Recorder runner and recorder commands against the stand-in recorder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup/cd/cdrecord_writer.h"
#include "tests/cd/recorder_fixture.h"

namespace backupmedia {
namespace {

class CDRecordTest : public ::testing::Test {
 protected:
  cdtest::RecorderFolder rec;
};

TEST_F(CDRecordTest, EchoLineNamesTheProgramInTheFolderAndTheArgumentsArriveAsGiven) {
  CDRWriter w(rec.folder(), "dev=1,0,0");
  uint32_t t, e;
  ASSERT_TRUE(w.ReadTrackList(&t, &e));
  // The echo shows the Windows form of the path and adds ".exe", although the program that runs is
  // the file cdrecord in that folder.
  std::string echo = "> Z:" + rec.bin() + "\\cdrecord.exe dev=1,0,0 -toc\n";
  EXPECT_EQ(w.transcript().substr(0, echo.size()), echo);
  EXPECT_EQ(rec.Get("log"), "cdrecord [dev=1,0,0] [-toc]\n");
}

TEST_F(CDRecordTest, ArgumentsNeverPassThroughAShell) {
  CDRecord r(rec.folder());
  // A shell would split this at the blanks, run touch after the semicolon and replace $(id).
  // Passed on directly it stays one argument, and merely names a device that does not exist.
  const std::string hostile = "dev=1,0,0; touch " + rec.state() + "/owned $(id)";
  ASSERT_TRUE(r.Run({"cdrecord", hostile, "-toc"}, false, false));
  EXPECT_FALSE(r.WaitForExit());  // no such device
  EXPECT_EQ(rec.Get("log"), "cdrecord [" + hostile + "] [-toc]\n");
  EXPECT_FALSE(std::filesystem::exists(rec.state() + "/owned"));
}

TEST_F(CDRecordTest, SecondRunWhileOneRunsStartsNothing) {
  CDRecord r(rec.folder());
  ASSERT_TRUE(r.Run({"cdrecord", "dev=1,0,0", "-atip"}, false, false));
  // The first program may have ended by now, but the runner stays taken until WaitForExit has
  // collected it.
  EXPECT_FALSE(r.Run({"cdrecord", "dev=1,0,0", "-toc"}, false, false));
  EXPECT_TRUE(r.WaitForExit());
  EXPECT_FALSE(r.WaitForExit());  // nothing runs any more
  // One line in the log proves that the refused call started no second program.
  EXPECT_EQ(rec.Get("log"), "cdrecord [dev=1,0,0] [-atip]\n");
}

TEST_F(CDRecordTest, MissingProgramFailsWithTheSystemText) {
  std::filesystem::remove(rec.bin() + "/cdrecord");
  CDRWriter w(rec.folder(), "dev=1,0,0");
  // Starting from 7 shows that the default is stored even when the program cannot be started.
  uint32_t cap = 7;
  EXPECT_FALSE(w.ReadMediumCapacity(&cap));
  EXPECT_EQ(cap, CDRWriter::kDefaultCapacity);
  EXPECT_NE(w.transcript().find("No such file or directory\n"), std::string::npos) << w.transcript();
  EXPECT_FALSE(w.running());
}

TEST_F(CDRecordTest, TrackListTakesTheLastTrackAndTheLeadOut) {
  CDRWriter w(rec.folder(), "dev=1,0,0");
  // Starting from 9 shows that the zeros of a blank medium are really written.
  uint32_t t = 9, e = 9;
  ASSERT_TRUE(w.ReadTrackList(&t, &e));  // blank medium
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(e, 0u);
  rec.Put("sessions", "0 138600\n150000 50000\n");
  ASSERT_TRUE(w.ReadTrackList(&t, &e));
  // The last track starts at 150000 and the lead-out follows at 150000 + 50000 = 200000.
  EXPECT_EQ(t, 150000u);
  EXPECT_EQ(e, 200000u);
}

TEST_F(CDRecordTest, CapacityComesFromTheAtipLeadOut) {
  CDRWriter w(rec.folder(), "dev=1,0,0");
  uint32_t cap = 0;
  rec.Put("capacity", "359846");
  ASSERT_TRUE(w.ReadMediumCapacity(&cap));
  EXPECT_EQ(cap, 359846u);
}

TEST_F(CDRecordTest, MultisessionInfoGivesBothNumbers) {
  CDRWriter w(rec.folder(), "dev=1,0,0");
  uint32_t p = 9, n = 9;
  EXPECT_FALSE(w.ReadMultisessionInfo(&p, &n));  // blank: the program fails
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(n, 0u);
  rec.Put("sessions", "0 945\n");
  ASSERT_TRUE(w.ReadMultisessionInfo(&p, &n));
  EXPECT_EQ(p, 0u);
  // The next session may start at 945 + 11400 = 12345; the first number is where the last session
  // starts.
  EXPECT_EQ(n, 12345u);
}

// A recorder that prints garbage or fails leaves every answer at its first value.
TEST_F(CDRecordTest, GarbageOrFailureLeavesTheFirstValues) {
  rec.Put("sessions", "0 945\n");
  for (const char* mode : {"garbage", "fail"}) {
    SCOPED_TRACE(mode);
    rec.Put("mode", mode);
    CDRWriter w(rec.folder(), "dev=1,0,0");
    uint32_t a = 9, b = 9, cap = 0;
    // The result tells only how the program exited, and the garbage mode exits with 0. True
    // therefore does not mean that a line was understood, and callers have to look at the values.
    bool ok = std::string(mode) == "garbage";
    EXPECT_EQ(w.ReadTrackList(&a, &b), ok);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(w.ReadMultisessionInfo(&a, &b), ok);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(w.ReadMediumCapacity(&cap), ok);
    EXPECT_EQ(cap, CDRWriter::kDefaultCapacity);
  }
}

TEST_F(CDRecordTest, DataSessionWritesWhatItIsSentAndBinaryReadBackIsExact) {
  CDRWriter w(rec.folder(), "dev=1,0,0");
  std::vector<uint8_t> data(3 * 2048);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  ASSERT_TRUE(w.StartDataSession());
  ASSERT_TRUE(w.WriteToChild(data.data(), static_cast<uint32_t>(data.size())));
  ASSERT_TRUE(w.WaitForExit()) << w.transcript();
  // The writer on its own adds no header or run-out: three sectors sent are three sectors
  // recorded.
  EXPECT_EQ(rec.Get("sessions"), "0 3\n");
  EXPECT_NE(rec.Get("log").find("cdrecord [dev=1,0,0] [-v] [-multi] [-data] [-]"), std::string::npos);

  size_t before = w.transcript().size();
  // The end of the range is exclusive, so 1-3 reads sectors 1 and 2, which is 4096 bytes.
  ASSERT_TRUE(w.Run({"readcd", "dev=1,0,0", "-s", "f=-", "sectors=1-3"}, false, true));
  ASSERT_TRUE(w.WaitForExit());
  std::string echo = "> Z:" + rec.bin() + "\\readcd.exe dev=1,0,0 -s f=- sectors=1-3\n";
  // A single added or translated byte would break this sum of the old size, the echo and the data.
  ASSERT_EQ(w.transcript().size(), before + echo.size() + 2 * 2048);  // no newline added
  EXPECT_EQ(w.transcript().compare(before + echo.size(), 2 * 2048,
                                   reinterpret_cast<const char*>(data.data()) + 2048, 2 * 2048),
            0);
}

// A recorder that stops reading: the writes fail instead of killing us with SIGPIPE.
TEST_F(CDRecordTest, RecorderEndingEarlyFailsTheWritesAndTheExit) {
  rec.Put("mode", "early");
  CDRWriter w(rec.folder(), "dev=1,0,0");
  ASSERT_TRUE(w.StartDataSession());
  std::vector<uint8_t> piece(64 * 1024, 0xA5);
  bool failed = false;
  // The first writes may succeed because the pipe takes them, so the loop goes on until one fails.
  // The limit of 256 pieces, 16 MiB in all, keeps it from running for ever.
  for (int i = 0; i < 256 && !failed; ++i)
    failed = !w.WriteToChild(piece.data(), static_cast<uint32_t>(piece.size()));
  EXPECT_TRUE(failed);
  EXPECT_FALSE(w.WaitForExit());
  // What the recorder printed before it stopped must still reach the transcript, as it is the only
  // explanation of the failure.
  EXPECT_NE(w.transcript().find("Input/output error"), std::string::npos);
}

TEST_F(CDRecordTest, EjectRunsTheRecorder) {
  CDRWriter w(rec.folder(), "dev=1,0,0");
  EXPECT_TRUE(w.EjectMedium());
  EXPECT_EQ(rec.Get("ejects"), "eject\n");
  CDRWriter other(rec.folder(), "dev=9,9,9");
  EXPECT_FALSE(other.EjectMedium());
}

TEST(CDRWriterStamp, TimeStampIsTheLocalTimeInDirectoryRecordForm) {
  // The folder need not exist, because the stamp is made without running a program.
  CDRWriter w(FXWString(u"Z:\\nowhere"), "");
  const uint8_t* s = w.timeStamp();
  // The year is counted from 1900, so 126 stands for 2026.
  EXPECT_GE(s[0], 126);  // 2026 or later
  EXPECT_GE(s[1], 1);
  EXPECT_LE(s[1], 12);
  EXPECT_GE(s[2], 1);
  EXPECT_LE(s[2], 31);
  EXPECT_LE(s[3], 23);
  EXPECT_LE(s[4], 59);
  // 60 allows for a leap second.
  EXPECT_LE(s[5], 60);
  int8_t offset = static_cast<int8_t>(s[6]);
  // The last byte is signed and counts quarter hours from GMT: -48 is 12 hours behind and 56 is 14
  // hours ahead.
  EXPECT_GE(offset, -48);
  EXPECT_LE(offset, 56);
}

TEST(CDRecordFolder, FolderGetsABackslashEvenWhenItHasOne) {
  CDRecord a(FXWString(u"C:\\cdr"));
  CDRecord b(FXWString(u"C:\\cdr\\"));
  EXPECT_EQ(a.ansiFolder(), "C:\\cdr\\");
  // The backslash is added without looking at the end of the name, so a folder that has one ends
  // in two.
  EXPECT_EQ(b.ansiFolder(), "C:\\cdr\\\\");
}

}  // namespace
}  // namespace backupmedia
