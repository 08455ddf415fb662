// text_layout.cpp --- line wrapping and alignment of the text view
//
// Notes: the content width is taken from a line's right edge before it is
// aligned. Measuring with an unbounded width would otherwise count the
// centring shift of a centred line as content, and a view would ask for
// about two billion pixels.
#include "ui/text/text_layout.h"

#include <algorithm>

namespace {

using namespace text_style;

// Places runs from left to right and closes a line at a paragraph end or when the next run would
// pass the limit. On overflow it goes back to the last run that allows a break, closes the line
// there and starts again with the run after it, so a run may be placed and measured more than
// once. Closing a line records its content width, aligns its runs and appends their inclusive
// index range. The limit is an absolute right edge that includes the left margin, except that zero
// and negative widths pass through unchanged.
struct Wrapper {
  MarkupText& text;
  const TextMeasure& measure;
  int64_t limit;
  int32_t marginLeft;
  int32_t spaceWidth = 0;
  int32_t xWidth = 0;
  TextLayoutResult result{};

  int32_t measureRun(const TextRun& run) const {
    // Piece by piece, each in the font of its style.
    const char16_t* chars = text.plainText().getBuffer();
    int32_t total = 0;
    int32_t from = run.start;
    while (from < run.end) {
      const TextStyle& style = text.styleAt(from);
      auto next = text.styles().upper_bound(from);
      // The next style entry lies strictly past the current position, so each pass advances; the
      // piece is clipped where the run ends.
      int32_t to = next == text.styles().end() ? run.end : std::min(run.end, next->first);
      total += measure.width(chars + from, to - from, (style.flags & kBold) != 0);
      from = to;
    }
    return total;
  }

  void align(int32_t first, int32_t last, int32_t spaces, const TextStyle& style, bool paragraphEnd) {
    std::vector<TextRun>& runs = text.runs();
    const int64_t d = static_cast<int64_t>(runs[last].x) + runs[last].width;
    if (d >= limit) return;
    const int64_t extra = limit - d;
    switch (style.flags & kAlignMask) {
      case kCenter:
        for (int32_t r = first; r <= last; ++r) runs[r].x += static_cast<int32_t>(extra / 2);
        break;
      case kRight:
        for (int32_t r = first; r <= last; ++r) runs[r].x += static_cast<int32_t>(extra);
        break;
      case kJustify: {
        // A paragraph's last line is not stretched, and a line without spaces would divide by
        // zero.
        if (spaces <= 0 || paragraphEnd) break;
        int64_t offset = 0;
        int64_t accumulated = 0;
        for (int32_t r = first; r <= last; ++r) {
          runs[r].x += static_cast<int32_t>(offset);
          if ((runs[r].flags & run_flag::kSpaceEnd) != 0) {
            accumulated += extra;
            // Dividing the running total keeps rounding from piling up: 10 extra pixels over 4
            // spaces give offsets of 2, 5, 7 and 10, so the last run ends at the limit.
            offset = accumulated / spaces;
          }
        }
        break;
      }
      default:
        break;
    }
  }

  void closeLine(int32_t first, int32_t last, int32_t spaces, const TextStyle& style, bool paragraphEnd) {
    const TextRun& end = text.runs()[last];
    result.contentWidth = std::max(result.contentWidth, end.x + end.width - marginLeft);
    align(first, last, spaces, style, paragraphEnd);
    result.lines.push_back({first, last});
  }

  void run() {
    std::vector<TextRun>& runs = text.runs();
    const auto n = static_cast<int32_t>(runs.size());
    int32_t lineFirst = -1;
    int32_t penX = 0;
    int32_t spaces = 0;
    for (int32_t i = 0; i < n;) {
      TextRun& run = runs[i];
      const TextStyle& style = text.styleAt(run.start);
      if (lineFirst < 0) {
        lineFirst = i;
        penX = marginLeft;
        spaces = 0;
        if ((style.flags & kIndent) != 0) penX += xWidth * style.indent;
      }
      if ((run.flags & run_flag::kAfterTab) != 0) {
        const int32_t step = xWidth * style.tabPoint;
        // With a step of 48, a margin of 5 and the pen at 55, 50 / 48 + 1 = 2 gives 2 * 48 + 5 =
        // 101. A pen already on a stop moves to the next one.
        if (step > 0) penX = step * ((penX - marginLeft) / step + 1) + marginLeft;
      }
      run.x = penX;
      // Clears the mark left by an earlier layout at another width.
      run.flags &= ~run_flag::kWrapEnd;
      run.width = measureRun(run);

      int32_t endStyleStart = 0;
      // The maximum keeps an empty run from looking at the character before it.
      const TextStyle& endStyle = text.styleAt(std::max(run.start, run.end - 1), &endStyleStart);
      if ((endStyle.flags & kNoWrap) != 0) {
        run.flags |= run_flag::kNoBreak;
      } else if (endStyleStart < run.start && i > 0) {
        // The break is allowed again only if the style in force began before this run. If it
        // begins exactly here, a mark on the previous run stays.
        runs[i - 1].flags &= ~run_flag::kNoBreak;
      }

      const int64_t right = static_cast<int64_t>(run.x) + run.width;
      // The first run of a line is accepted at any width; otherwise a run wider than the limit
      // would never be placed.
      if (i != lineFirst && right > limit) {
        if (limit == 0) {
          result.contentWidth = std::max<int64_t>(result.contentWidth, right - marginLeft);
        } else {
          // Break after the last run of the line that allows it.
          int32_t j = i - 1;
          int32_t kept = spaces;
          // Runs passed on the way back move to the next line, so their spaces leave the count. If
          // no run allows a break, the line goes on and overflows.
          while (j >= lineFirst && (runs[j].flags & run_flag::kNoBreak) != 0) {
            if ((runs[j].flags & run_flag::kSpaceEnd) != 0) --kept;
            --j;
          }
          if (j >= lineFirst) {
            TextRun& end = runs[j];
            end.flags |= run_flag::kWrapEnd;
            if ((end.flags & run_flag::kSpaceEnd) != 0) {
              // The space at the break counts neither as content nor as a gap to stretch, so a run
              // of 28 with a space of 4 ends the line at 24.
              end.width -= spaceWidth;
              --kept;
            }
            // A wrapped line takes its alignment from the run after the break, which exists
            // because j is below i.
            closeLine(lineFirst, j, kept, text.styleAt(runs[j + 1].start), false);
            lineFirst = -1;
            i = j + 1;
            continue;
          }
        }
      }
      if ((run.flags & run_flag::kParagraphEnd) != 0) {
        closeLine(lineFirst, i, spaces, style, true);
        lineFirst = -1;
      } else {
        penX += run.width;
        if ((run.flags & run_flag::kSpaceEnd) != 0) ++spaces;
      }
      ++i;
    }
    // Text that doesn't end in a line feed leaves its last line open; it is closed as a paragraph
    // end and so is not justified.
    if (lineFirst >= 0) closeLine(lineFirst, n - 1, spaces, text.styleAt(runs[n - 1].start), true);
  }
};

}  // namespace

TextLayoutResult wrapLines(MarkupText& text, const TextMeasure& measure, int32_t width, int32_t marginLeft) {
  // The sum is made in 64 bits so that a huge width plus the margin can't overflow.
  Wrapper w{text, measure, width > 0 ? static_cast<int64_t>(width) + marginLeft : width, marginLeft};
  if (text.styles().empty()) return {};
  w.spaceWidth = measure.width(u" ", 1, false);
  w.xWidth = measure.width(u"x", 1, false);
  w.run();
  return w.result;
}
