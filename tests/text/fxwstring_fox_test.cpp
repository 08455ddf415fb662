// fxwstring_fox_test.cpp --- FXWString through the toolkit's streams and FXString
#include "library/fxwstring_fox.h"

#include <cstring>

#include <FXMemoryStream.h>

#include <gtest/gtest.h>

namespace {

// Saves `s` into `buffer` and answers the number of bytes written.
FX::FXlong save(const FXWString& s, FX::FXuchar* buffer, FX::FXuval size) {
  FX::FXMemoryStream out;
  out.open(FX::FXStreamSave, size, buffer);
  out << s;
  FX::FXlong written = out.position();
  out.close();
  return written;
}

// The bytes are read back in the machine's own order unless `swap` is set. The caller may pass a
// null `status`; otherwise it gets the stream's state as it stands after the read and before the
// close.
FXWString load(FX::FXuchar* buffer, FX::FXuval size, bool swap, FX::FXStreamStatus* status) {
  FX::FXMemoryStream in;
  in.open(FX::FXStreamLoad, size, buffer);
  in.swapBytes(swap);
  FXWString s;
  in >> s;
  if (status) *status = in.status();
  in.close();
  return s;
}

TEST(FXWStringStreamTest, EmptyStringIsFourBytesAndReadsBackAsNothing) {
  FX::FXuchar buffer[16] = {};
  // Four bytes are the length field alone: a length of 0 with no units after it.
  EXPECT_EQ(save(FXWString(), buffer, sizeof buffer), 4);
  FX::FXMemoryStream in;
  in.open(FX::FXStreamLoad, sizeof buffer, buffer);
  // Reading appends to the target, so a length of 0 leaves "keep" as it was. The position then
  // shows that the other 12 bytes of the buffer were not consumed.
  FXWString target(u"keep");
  in >> target;
  EXPECT_EQ(target, FXWString(u"keep"));
  EXPECT_EQ(in.position(), 4);
}

TEST(FXWStringStreamTest, RoundTripAppendsUnits) {
  FX::FXuchar buffer[64] = {};
  FXWString text(u"Grüß \U0001F600");
  // The length counts UTF-16 units, two bytes each. Here that is five for "Grüß " and two for the
  // emoji's surrogate pair, so 4 + 2 * 7 = 18 bytes.
  EXPECT_EQ(save(text, buffer, sizeof buffer), 4 + 2 * text.length());
  FX::FXMemoryStream in;
  in.open(FX::FXStreamLoad, sizeof buffer, buffer);
  FXWString target(u">");
  in >> target;
  EXPECT_EQ(target, FXWString(u">") + text);
}

TEST(FXWStringStreamTest, SwappedStreamReadsTheOtherByteOrder) {
  // Length 2, then 'A' 'B', all big-endian.
  FX::FXuchar buffer[] = {0, 0, 0, 2, 0, 'A', 0, 'B'};
  FX::FXStreamStatus status;
  EXPECT_EQ(load(buffer, sizeof buffer, true, &status), FXWString(u"AB"));
  EXPECT_EQ(status, FX::FXStreamOK);
}

TEST(FXWStringStreamTest, HostileLengthsFailWithoutHugeBuffers) {
  // Read as a signed 32-bit length this is -1, which must be reported as a format error with
  // nothing appended.
  FX::FXuchar negative[] = {0xFF, 0xFF, 0xFF, 0xFF, 'A', 0};
  FX::FXStreamStatus status;
  EXPECT_TRUE(load(negative, sizeof negative, false, &status).isEmpty());
  EXPECT_EQ(status, FX::FXStreamFormat);

  // Claims 2^31-1 units but holds one chunk's worth at most.
  FX::FXuchar huge[12] = {0xFF, 0xFF, 0xFF, 0x7F, 'A', 0, 'B', 0};
  // Only 8 bytes follow the length, room for four units, so the load must stop with an error.
  // Which error is left open; what was read before it may stay, as long as it is short.
  FXWString s = load(huge, sizeof huge, false, &status);
  EXPECT_NE(status, FX::FXStreamOK);
  EXPECT_LT(s.length(), 8);
}

TEST(FXWStringStreamTest, FXStringIsUtf8) {
  FXWString text(u"Grüß \U0001F600");
  FX::FXString fx = toFXString(text);
  EXPECT_EQ(std::strcmp(fx.text(), "Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"), 0);
  EXPECT_EQ(fromFXString(fx), text);
  // A lone surrogate survives as U+FFFD rather than cutting the text short.
  FXWString lone = FXWString(u"a") + u'\xD800' + u"b";
  // A surrogate without its partner has no UTF-8 form, so this round trip is not exact: three
  // units go in and three come out, the middle one replaced.
  EXPECT_EQ(fromFXString(toFXString(lone)), FXWString(u"a\uFFFDb"));
}

}  // namespace
