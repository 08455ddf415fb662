// look_logic_test.cpp --- frame painters, progress chunks, sizer shares, picture checks and sharing: no display
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "library/resource_lookup.h"
#include "ui/look/frame_painters.h"
#include "ui/look/look.h"
#include "ui/look/sizer.h"
#include "ui/look/sizer_share.h"
#include "ui/look/skin.h"

namespace {

using namespace FX;

// A test picture of 3 x 3 blocks of 4 x 4 pixels: every block has its own colour.
constexpr FXColor kBlock[3][3] = {
    {FXRGB(255, 0, 0), FXRGB(0, 255, 0), FXRGB(0, 0, 255)},
    {FXRGB(255, 255, 0), FXRGB(0, 255, 255), FXRGB(255, 0, 255)},
    {FXRGB(128, 0, 0), FXRGB(0, 128, 0), FXRGB(0, 0, 128)},
};
// Differs from each colour in kBlock, so a pixel that still has it was not painted.
constexpr FXColor kBlank = FXRGB(1, 2, 3);

// view points into the buffer of pixels. Moving a TestPicture keeps that buffer and so the
// pointer; a copy would go on pointing at the pixels of the original.
struct TestPicture {
  std::vector<FXColor> pixels;
  FXKPicture view;
  TestPicture(int w, int h, FXuint options) : pixels(size_t(w) * h) { view = {pixels.data(), w, h, options}; }
};

// Dividing by 4 turns a pixel into its block: x 5, y 9 lies in kBlock[2][1].
TestPicture ninePartPicture() {
  TestPicture p(12, 12, 0);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) p.pixels[y * 12 + x] = kBlock[y / 4][x / 4];
  return p;
}

// canvas draws straight into pixels, so pixels must be declared before it: members are initialised
// in the order of their declaration.
struct Surface {
  int w, h;
  std::vector<FXColor> pixels;
  FXKPixelCanvas canvas;
  Surface(int width, int height)
      : w(width), h(height), pixels(size_t(width) * height, kBlank), canvas(pixels.data(), width, height) {}
  FXColor at(int x, int y) const { return pixels[y * w + x]; }
};

FXRectangle rect(int x, int y, int w, int h) { return FXRectangle(x, y, w, h); }

// Corners keep their size (cw = ch = 6 from the 12 x 12 picture): the
// picture's outer blocks land in the corners, the edge colour comes from the
// row or column just inside the corner, the middle from pixel (6, 6).
struct Sample {
  int x, y;
  FXColor expected;
  const char* where;
};

TEST(FramePainters, PictureFrameGivesEachOfTheNineRegionsItsColour) {
  TestPicture p = ninePartPicture();
  Surface s(100, 40);
  // With corners of 6 pixels and blocks of 4, a corner holds its own colour in pixels 0 to 3 and
  // parts of the neighbouring blocks in 4 and 5. That is why (5, 5) is expected in the colour of
  // the middle block.
  paintPictureFrame(s.canvas, rect(0, 0, 100, 40), p.view, rect(0, 0, 12, 12));
  const Sample samples[] = {
      {1, 1, kBlock[0][0], "top-left corner"},      {98, 1, kBlock[0][2], "top-right corner"},
      {1, 38, kBlock[2][0], "bottom-left corner"},  {98, 38, kBlock[2][2], "bottom-right corner"},
      {50, 1, kBlock[0][1], "top edge"},            {50, 38, kBlock[2][1], "bottom edge"},
      {1, 20, kBlock[1][0], "left edge"},           {98, 20, kBlock[1][2], "right edge"},
      {50, 20, kBlock[1][1], "middle"},             {5, 5, kBlock[1][1], "corner's inner pixel"},
  };
  for (const Sample& sample : samples) EXPECT_EQ(s.at(sample.x, sample.y), sample.expected) << sample.where;
  for (FXColor c : s.pixels) ASSERT_NE(c, kBlank) << "every pixel is painted";
}

TEST(FramePainters, EachPartBitPaintsOnlyItsPart) {
  struct Part {
    FXuint bit;
    int x, y;  // a pixel inside the part
  };
  const Part parts[] = {{FRAME_PART_LEFT, 1, 20},
                        {FRAME_PART_TOP, 50, 1},
                        {FRAME_PART_RIGHT, 98, 20},
                        {FRAME_PART_BOTTOM, 50, 38},
                        {FRAME_PART_MIDDLE, 50, 20}};
  TestPicture p = ninePartPicture();
  for (const Part& part : parts) {
    // A fresh surface for each part, so that paint from the part before cannot hide a missing or
    // stray one.
    Surface s(100, 40);
    paintPictureFrame(s.canvas, rect(0, 0, 100, 40), p.view, rect(0, 0, 12, 12), part.bit);
    EXPECT_NE(s.at(part.x, part.y), kBlank) << part.bit;
    for (const Part& other : parts) {
      if (other.bit != part.bit) {
        EXPECT_EQ(s.at(other.x, other.y), kBlank) << part.bit << " reached " << other.bit;
      }
    }
    // A corner needs both of its edges.
    EXPECT_EQ(s.at(1, 1), kBlank);
    EXPECT_EQ(s.at(98, 38), kBlank);
  }
  Surface s(100, 40);
  // Left and top together complete the top-left corner; the bottom-left one stays blank because
  // its bottom edge is not asked for.
  paintPictureFrame(s.canvas, rect(0, 0, 100, 40), p.view, rect(0, 0, 12, 12), FRAME_PART_LEFT | FRAME_PART_TOP);
  EXPECT_EQ(s.at(1, 1), kBlock[0][0]);
  EXPECT_EQ(s.at(1, 38), kBlank);
}

TEST(FramePainters, ThreeByThreeGetsNothingFromPictureFrameButAFullShapeFrame) {
  TestPicture p = ninePartPicture();
  // Two corners of 6 need 12 pixels, far more than 3. The picture frame then paints nothing, while
  // the shape frame cuts its corners down and still covers all nine pixels.
  Surface picture(3, 3), shape(3, 3);
  paintPictureFrame(picture.canvas, rect(0, 0, 3, 3), p.view, rect(0, 0, 12, 12));
  paintShapeFrame(shape.canvas, rect(0, 0, 3, 3), p.view, rect(0, 0, 12, 12));
  for (FXColor c : picture.pixels) EXPECT_EQ(c, kBlank);
  for (FXColor c : shape.pixels) EXPECT_NE(c, kBlank);
  EXPECT_EQ(shape.at(0, 0), kBlock[0][0]);
  EXPECT_EQ(shape.at(2, 2), kBlock[2][2]);
}

TEST(FramePainters, ShapeFrameStretchesWhatItsCornersLeftAndRestoresTheClip) {
  TestPicture p = ninePartPicture();
  Surface s(60, 30);
  // The checks below read pixels far outside this 10 x 10 clip: the painter sets clips of its own
  // while it works and must put the caller's back at the end.
  s.canvas.setClipRectangle(rect(0, 0, 10, 10));
  paintShapeFrame(s.canvas, rect(0, 0, 60, 30), p.view, rect(0, 0, 12, 12));
  EXPECT_EQ(s.at(30, 1), kBlock[0][1]);   // top edge
  EXPECT_EQ(s.at(1, 15), kBlock[1][0]);   // left edge
  EXPECT_EQ(s.at(58, 28), kBlock[2][2]);  // bottom-right corner
  EXPECT_EQ(s.at(30, 15), kBlock[1][1]);  // middle
  EXPECT_EQ(s.canvas.getClipRectangle().w, 10);
}

TEST(FramePainters, MaskPictureComesOutInTheForegroundColour) {
  TestPicture mask(8, 8, PICTURE_MASK);
  // Opaque black, so a painter that copied the mask's colour would show black; from a mask the
  // alpha alone counts, and the colour comes from the foreground.
  for (FXColor& c : mask.pixels) c = FXRGBA(0, 0, 0, 255);
  mask.pixels[0] = FXRGBA(0, 0, 0, 0);  // a transparent corner pixel keeps the surface
  Surface s(20, 20);
  s.canvas.setForeground(FXRGB(200, 10, 20));
  paintShapeFrame(s.canvas, rect(0, 0, 20, 20), mask.view, rect(0, 0, 8, 8));
  EXPECT_EQ(s.at(0, 0), kBlank);
  EXPECT_EQ(s.at(1, 1), FXRGB(200, 10, 20));
  EXPECT_EQ(s.at(10, 10), FXRGB(200, 10, 20));
  EXPECT_EQ(s.canvas.getForeground(), FXRGB(200, 10, 20));
}

TEST(FramePainters, AlphaBlendsAgainstTheBackgroundColour) {
  TestPicture half(4, 4, PICTURE_ALPHA | PICTURE_BLEND_BACK);
  // Over black, white with alpha 128 gives 255 * 128 / 255 = 128 in each channel.
  for (FXColor& c : half.pixels) c = FXRGBA(255, 255, 255, 128);
  Surface s(4, 4);
  s.canvas.setBackground(FXRGB(0, 0, 0));
  s.canvas.drawPicture(half.view, 0, 0, 4, 4, 0, 0);
  EXPECT_EQ(s.at(2, 2), FXRGB(128, 128, 128));
}

TEST(FramePainters, EmptyNegativeOrOutsideRectanglesPaintNothing) {
  TestPicture p = ninePartPicture();
  const FXRectangle dests[] = {rect(0, 0, 0, 20), rect(0, 0, 20, -5), rect(0, 0, 40, 20)};
  // Pairs with dests by index. The first two sources are valid and their destinations are not; the
  // third reaches to 4 + 12 = 16 in a picture 12 wide.
  const FXRectangle sources[] = {rect(0, 0, 12, 12), rect(0, 0, 12, 12), rect(4, 4, 12, 12)};
  for (int i = 0; i < 3; ++i) {
    Surface s(40, 20);
    paintPictureFrame(s.canvas, dests[i], p.view, sources[i]);
    paintShapeFrame(s.canvas, dests[i], p.view, sources[i]);
    for (FXColor c : s.pixels) ASSERT_EQ(c, kBlank) << i;
  }
  Surface s(40, 20);
  paintPictureFrame(s.canvas, rect(-10, -10, 100, 100), p.view, rect(0, 0, 12, 12));  // clipped, no overrun
  // The frame starts at -10, so this pixel is its (49, 29), well past the 6-pixel corners and
  // therefore in the middle.
  EXPECT_EQ(s.at(39, 19), kBlock[1][1]);
}

TEST(ProgressChunks, CountAndRepaintStripFollowTheChunkEnds) {
  // Inner width 100 with a 9-pixel frame picture (corner 4) and 10-pixel chunks.
  ProgressChunks c = progressChunks(108, 9, 10);
  EXPECT_EQ(c.inner, 100);
  EXPECT_EQ(c.fit, 10);
  EXPECT_EQ(c.drawn(300, 1000), 3);
  EXPECT_EQ(c.drawn(400, 1000), 4);
  // 31 and 39 pixels lie between the same two chunk ends, so moving from one to the other changes
  // nothing on screen.
  EXPECT_EQ(c.drawn(310, 1000), c.drawn(390, 1000));
  EXPECT_EQ(c.drawn(1000, 0), 0);               // total 0: the frame only
  // 4000000000 * 100 does not fit into 32 bits, so the product has to be formed in a wider type.
  EXPECT_EQ(c.drawn(4000000000u, 4000000000u), 10);  // no 32-bit overflow
  EXPECT_EQ(c.end(10), 100);
  EXPECT_EQ(progressChunks(17, 9, 10).fit, 0);  // narrower than 18: no chunk fits
  // 18 - 8 leaves exactly one chunk of 10, while 17 leaves 9.
  EXPECT_EQ(progressChunks(18, 9, 10).fit, 1);
}

TEST(SizerShare, SplitsTheTotalAndSurvivesAnEmptyRange) {
  EXPECT_EQ(sizerShare(30, 100, 0, 100), 30);
  // Minimum and maximum are equal, which would divide by zero; the share is 0 instead.
  EXPECT_EQ(sizerShare(50, 100, 50, 50), 0);
  // 200 * 75 / (100 - 50) = 300, so a share can exceed the total.
  EXPECT_EQ(sizerShare(75, 200, 50, 100), 300);  // the value is not offset by the minimum
  // The product 4 * 10^18 fits into 64 bits, but the result is held at the largest int.
  EXPECT_EQ(sizerShare(2000000000, 2000000000, 0, 1), 2147483647);
  EXPECT_EQ(fillSizerPattern("%d%%", 30), "30%");
  // Only the number is filled in. A %s stays as it stands, where a printf call would read an
  // argument that was not passed.
  EXPECT_EQ(fillSizerPattern("left %s %d", 7), "left %s 7");
}

TEST(SizerShare, IsRegisteredByClassNameAsASlider) {
  // The toolkit's by-name instances are shells for loading from a stream
  // (they have no application until loaded): the registration is what counts.
  const FXMetaClass* meta = FXMetaClass::getMetaClassFromName("FXKSizer");
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta, &FXKSizer::metaClass);
  EXPECT_TRUE(meta->isSubClassOf(&FXSlider::metaClass));
}

TEST(LookChoice, SkinNeedsNineBitsOrMore) {
  EXPECT_FALSE(skinFitsDepth(1));
  EXPECT_FALSE(skinFitsDepth(8));
  EXPECT_TRUE(skinFitsDepth(9));
  EXPECT_TRUE(skinFitsDepth(24));
  FXKLook plain;
  int size = 0;
  EXPECT_TRUE(plain.getScrollbarSize(size));
  EXPECT_EQ(size, 15);
  // false means that the look leaves the question to the widget, which then uses its own size or
  // colour.
  EXPECT_FALSE(plain.getCheckSize(size, CHECK_KIND_CHECK));
  FXColor border = 0;
  EXPECT_FALSE(plain.getColor(border, 8));
}

TEST(SkinPictures, HeaderCheckNamesAPictureOfTheWrongSize) {
  const SkinPictureEntry& button = skinPictureTable()[SKIN_BUTTON];
  unsigned char png[24] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                           0, 0, 0, 20, 0, 0, 0, 115};
  EXPECT_EQ(checkSkinPicture(button, png, sizeof png), "");
  // The last byte of the height: 115 becomes 114, and the message has to name both sizes.
  png[23] = 114;
  EXPECT_EQ(checkSkinPicture(button, png, sizeof png), "skin07-button.png: 20 x 114, expected 20 x 115");
  // Ten bytes end before the width and height, so the check must refuse them without reading
  // further.
  EXPECT_NE(checkSkinPicture(button, png, 10).find("not a PNG"), std::string::npos);
  // Entry 18 has no picture by design; the sharing test below likewise expects it to be the one
  // that is not valid.
  EXPECT_EQ(skinPictureTable()[18].resource, nullptr);
}

// Serves the check picture's bytes under the button's name (wrong size) and
// hides the radio picture.
i_file* (*realOpener)(const char*) = nullptr;
// Passes the other names on through realOpener, which must be set before this function is
// installed.
i_file* damagingOpener(const char* name) {
  if (std::strcmp(name, "skin08-radio.png") == 0) return nullptr;
  if (std::strcmp(name, "skin07-button.png") == 0) return realOpener("skin09-check.png");
  return realOpener(name);
}

class SkinSharing : public ::testing::Test {
 protected:
  // One application for the whole process, made on first use and not deleted, so the skins of each
  // test can refer to it. It is not initialised here, so no display is needed.
  static FXApp* app() {
    static FXApp* theApp = new FXApp("look_logic_test", "Korvane");
    return theApp;
  }
};

TEST_F(SkinSharing, TwoSkinsShareOnePictureSetThatTheLastOneFrees) {
  // The counts below hold only if no skin is left over from an earlier test.
  ASSERT_EQ(SkinPictureSet::living(), 0);
  auto first = std::make_unique<FXKSkin>(app());
  auto second = std::make_unique<FXKSkin>(app());
  EXPECT_EQ(SkinPictureSet::living(), 1);
  EXPECT_EQ(&first->pictures(), &second->pictures());
  for (int entry = 0; entry < kSkinPictureCount; ++entry) {
    EXPECT_EQ(first->pictures().picture(entry).valid(), entry != 18) << entry;
  }
  int size = 0;
  EXPECT_TRUE(first->getCheckSize(size, CHECK_KIND_CHECK));
  EXPECT_EQ(size, 16);
  EXPECT_TRUE(first->getScrollbarSize(size));
  EXPECT_EQ(size, 17);
  // The set must outlive its first user: the second skin still reads its pictures from it.
  first.reset();
  EXPECT_EQ(SkinPictureSet::living(), 1);
  EXPECT_TRUE(second->pictures().picture(SKIN_BUTTON).valid());
  second.reset();
  EXPECT_EQ(SkinPictureSet::living(), 0);
}

TEST_F(SkinSharing, MissingOrMisSizedPicturesLeaveTheirHooksUnanswered) {
  // The real opener is saved before the swap, because the replacement calls it, and put back right
  // after the skin is built, so that later tests load whole pictures. The swap takes effect only
  // while no other skin is alive: a living one would share its undamaged set.
  realOpener = resourceOpener;
  resourceOpener = damagingOpener;
  auto skin = std::make_unique<FXKSkin>(app());
  resourceOpener = realOpener;
  EXPECT_FALSE(skin->pictures().picture(SKIN_BUTTON).valid());
  EXPECT_FALSE(skin->pictures().picture(SKIN_RADIO).valid());
  int size = 0;
  EXPECT_FALSE(skin->getCheckSize(size, CHECK_KIND_RADIO));
  // The check picture itself is intact, so its size is still answered: one bad picture does not
  // switch off the others.
  EXPECT_TRUE(skin->getCheckSize(size, CHECK_KIND_CHECK));
}

}  // namespace
