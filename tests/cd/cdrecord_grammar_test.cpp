// The recorder output lines the system understands, as tables of cases.
#include <gtest/gtest.h>

#include <string>

#include "backup/cd/cdrecord_grammar.h"

namespace backupmedia {
namespace {

// In rows with match false the value is only a filler, since the loops compare it for matching
// lines alone.
struct NumberCase {
  const char* line;
  bool match;
  uint32_t value;
};

TEST(CdrecordGrammar, TrackAndLeadOutLines) {
  // Blanks after either colon may vary or be missing, but the line must begin with "track:" and
  // have one blank before "lba:". The lead-out is refused here, or it would pass for the last
  // track. A number too large for 32 bits is clamped to UINT32_MAX instead of wrapping round.
  const NumberCase tracks[] = {
      {"track:   1 lba:         0 (        0) 00:02:00 adr: 1 control: 4 mode: 1", true, 0},
      {"track:   2 lba:    150000 (   600000) 33:22:00 adr: 1 control: 4 mode: 1", true, 150000},
      {"track:1 lba:7", true, 7},
      {"track:lout lba:    200000 (   800000) 44:28:50 adr: 1 control: 4 mode: -1", false, 0},
      {"track:   1 lba:", false, 0},
      {" track:   1 lba: 5", false, 0},
      {"track:   1  lba: 5", false, 0},
      {"track:   1 lba: 99999999999", true, UINT32_MAX},
  };
  for (const auto& c : tracks) {
    SCOPED_TRACE(c.line);
    uint32_t v = 0;
    EXPECT_EQ(MatchTrackLine(c.line, &v), c.match);
    if (c.match) {
      EXPECT_EQ(v, c.value);
    }
  }
  // The mirror of the table above: only "lout" is taken, so a numbered track cannot set the end of
  // the disc.
  const NumberCase leadOuts[] = {
      {"track:lout lba:    200000 (   800000) 44:28:50 adr: 1 control: 4 mode: -1", true, 200000},
      {"track:lout lba:1", true, 1},
      {"track:   1 lba: 5", false, 0},
      {"track:lout lba: x", false, 0},
  };
  for (const auto& c : leadOuts) {
    SCOPED_TRACE(c.line);
    uint32_t v = 0;
    EXPECT_EQ(MatchLeadOutLine(c.line, &v), c.match);
    if (c.match) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(CdrecordGrammar, AtipLeadOutLine) {
  // Leading blanks are optional, and the bracketed time must be there and close at the end of the
  // line. An extra closing bracket inside it refuses the line. The lead-in line differs by one
  // word and must not give a capacity.
  const NumberCase cases[] = {
      {"  ATIP start of lead out: 359846 (79:59/71)", true, 359846},
      {"ATIP start of lead out: 336075 (74:43/00)", true, 336075},
      {"  ATIP start of lead in:  -11634 (97:26/66)", false, 0},
      {"  ATIP start of lead out: 359846 (79:59/71", false, 0},
      {"  ATIP start of lead out: 359846 (79:59)/71)", false, 0},
      {"  ATIP start of lead out: 359846", false, 0},
      {"\tATIP start of lead out: 1 (x)", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t v = 0;
    EXPECT_EQ(MatchAtipLine(c.line, &v), c.match);
    if (c.match) {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(CdrecordGrammar, MultisessionLine) {
  // The whole line must be two numbers joined by a comma; a blank at either end refuses it.
  struct Case {
    const char* line;
    bool match;
    uint32_t a, b;
  } cases[] = {
      {"0,12345", true, 0, 12345},
      {"150000,172320", true, 150000, 172320},
      {"0,12345 ", false, 0, 0},
      {" 0,12345", false, 0, 0},
      {"0;12345", false, 0, 0},
      {",5", false, 0, 0},
      {"cdrecord: Cannot read session offset", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t a = 0, b = 0;
    EXPECT_EQ(MatchMultisessionLine(c.line, &a, &b), c.match);
    // Checked for refused lines too: a line such as ",5" must not leave half a result behind.
    EXPECT_EQ(a, c.a);
    EXPECT_EQ(b, c.b);
  }
}

TEST(CdrecordGrammar, FifoReport) {
  uint32_t level = 0;
  size_t used = 0;
  // The report need not fill the text. Used counts the characters up to and including the closing
  // bracket, here 11, so a caller can go on with the rest.
  EXPECT_TRUE(MatchFifo("(fifo  24%) [buf  98%]", &level, &used));
  EXPECT_EQ(level, 24u);
  EXPECT_EQ(used, 11u);
  EXPECT_TRUE(MatchFifo("(fifo 100%)", &level, &used));
  EXPECT_EQ(level, 100u);
  // A report needs at least one digit, and the percent sign must follow the digits directly.
  EXPECT_FALSE(MatchFifo("(fifo %)", &level, &used));
  EXPECT_FALSE(MatchFifo("(fifo 50 %)", &level, &used));
  EXPECT_FALSE(MatchFifo("(buf 50%)", &level, &used));
}

// Lines in the form cdrecord and wodim print for -scanbus.
TEST(CdrecordGrammar, ScanbusLines) {
  // The line is a std::string because one row contains a NUL character, which would cut a C string
  // short. That row gives its length, 63, for the same reason.
  struct Case {
    std::string line;
    bool match;
    const char* address;
    const char* vendor;
  } cases[] = {
      {"\t1,0,0\t  100) 'HL-DT-ST' 'DVDRAM GH24NSD1 ' 'LG00' Removable CD-ROM", true, "1,0,0", "HL-DT-ST"},
      {"\t0,1,0\t1) 'PLEXTOR ' 'CD-R   PX-W4012A' '1.03' Removable CD-ROM", true, "0,1,0", "PLEXTOR "},
      {"\t100,200,300\t 2) 'ABCDEFGH' '0123456789abcdef' 'r1.0' Removable CD-ROM", true, "100,200,300",
       "ABCDEFGH"},
      {"\t1000,0,0\t 2) 'ABCDEFGH' '0123456789abcdef' 'r1.0' Removable CD-ROM", false, "", ""},
      {"\t0,0,0\t  0) 'ATA     ' 'ST3500418AS     ' 'CC38' Disk", false, "", ""},
      {"\t0,2,0\t  2) *", false, "", ""},
      {"\t0,1,0\t1) 'PLEX' 'CD-R   PX-W4012A' '1.03' Removable CD-ROM", false, "", ""},
      {"\t0,1,0\t1) 'PLEXTOR ' 'CD-R   PX-W4012A' '1.03' Removable CD-ROM extra", false, "", ""},
      {"0,1,0\t1) 'PLEXTOR ' 'CD-R   PX-W4012A' '1.03' Removable CD-ROM", false, "", ""},
      {"\t0,1,0 1) 'PLEXTOR ' 'CD-R   PX-W4012A' '1.03' Removable CD-ROM", false, "", ""},
      {std::string("\t0,1,0\t1) 'PLEX\0OR ' 'CD-R   PX-W4012A' '1.03' Removable CD-ROM", 63), true, "0,1,0",
       nullptr},
  };
  // Refused rows each break one rule: an address part of four digits, a disk, an empty slot, a
  // vendor of the wrong width, text after the type, or a missing tab.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScanbusDevice d;
    EXPECT_EQ(MatchScanbusLine(c.line, &d), c.match);
    if (!c.match) continue;
    EXPECT_EQ(d.address, c.address);
    // The row with the NUL has no vendor text to compare; the width check below still shows that
    // nothing was cut off.
    if (c.vendor) {
      EXPECT_EQ(d.vendor, c.vendor);
    }
    // The fields have fixed widths and keep their padding, so "PLEXTOR " stays eight characters
    // with its blank.
    EXPECT_EQ(d.vendor.size(), 8u);
    EXPECT_EQ(d.product.size(), 16u);
    EXPECT_EQ(d.revision.size(), 4u);
  }
}

TEST(CdrecordGrammar, CapabilityLines) {
  EXPECT_TRUE(MatchWritesCdr("  Does write CD-R media"));
  EXPECT_TRUE(MatchWritesCdr("Does write CD-R media"));
  // Drives that cannot write print nearly the same line, so finding some of the words is not
  // enough.
  EXPECT_FALSE(MatchWritesCdr("  Does not write CD-R media"));
  EXPECT_FALSE(MatchWritesCdr("  Does read CD-R media"));
  // Nothing may follow the text, not even a full stop.
  EXPECT_FALSE(MatchWritesCdr("  Does write CD-R media."));
  // Blanks between the words may be more than one but never none, which is why "kB/s:5645" and
  // "writespeed" are refused. The maximum speed must not be taken for the current one.
  const NumberCase speeds[] = {
      {"  Current write speed in kB/s: 5645", true, 5645},
      {"  Current write   speed in kB/s:    706", true, 706},
      {"  Current write speed in kB/s:5645", false, 0},
      {"  Current writespeed in kB/s: 5645", false, 0},
      {"  Maximum write speed in kB/s: 7056", false, 0},
      {"  Current write speed:  7056 kB/s", false, 0},
  };
  for (const auto& c : speeds) {
    SCOPED_TRACE(c.line);
    uint32_t v = 0;
    EXPECT_EQ(MatchCurrentWriteSpeed(c.line, &v), c.match);
    if (c.match) {
      EXPECT_EQ(v, c.value);
    }
  }
}

}  // namespace
}  // namespace backupmedia
