// cdrecord_grammar.cpp --- line matchers for -toc, -atip, -msinfo, -scanbus, -prcap and the fifo report
#include "backup/cd/cdrecord_grammar.h"

namespace backupmedia {
namespace {

// A cursor over one line; every step either consumes what it wants or fails.
class Cursor {
 public:
  // Keeps a view, not a copy, so the line must outlive the cursor. A failed step may leave the
  // position moved, which is why the matchers give up at the first failure.
  explicit Cursor(std::string_view text) : text_(text) {}
  bool Literal(std::string_view s) {
    // substr shortens its result near the end of the text, so a line that breaks off early
    // compares unequal.
    if (text_.substr(pos_, s.size()) != s) return false;
    pos_ += s.size();
    return true;
  }
  // Blanks (spaces only); answers how many.
  size_t Blanks() {
    size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    return pos_ - start;
  }
  // Digits from `least` to `most`; false when there are fewer or more.
  bool Number(uint32_t* value, size_t least = 1, size_t most = SIZE_MAX) {
    size_t start = pos_;
    uint64_t v = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      v = v * 10 + static_cast<uint64_t>(text_[pos_] - '0');
      if (v > UINT32_MAX) v = UINT32_MAX;
      ++pos_;
    }
    size_t n = pos_ - start;
    // Stored even when the digit count is wrong: with no digits a caller gets 0 along with false.
    if (value) *value = static_cast<uint32_t>(v);
    // Digits are consumed greedily, so "1234" with a maximum of 3 fails as a whole instead of
    // leaving "4" for the next step.
    return n >= least && n <= most;
  }
  bool Take(size_t n, std::string_view* out) {
    if (text_.size() - pos_ < n) return false;
    *out = text_.substr(pos_, n);
    pos_ += n;
    return true;
  }
  bool AtEnd() const { return pos_ == text_.size(); }
  size_t pos() const { return pos_; }
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

bool MatchTrackLine(std::string_view line, uint32_t* lba) {
  Cursor c(line);
  if (!c.Literal("track:")) return false;
  c.Blanks();
  // The comma operator drops the count from Blanks, so blanks are optional here. "track:  1 lba:
  // 16 x" gives 16, and the rest of the line is ignored.
  return c.Number(nullptr) && c.Literal(" lba:") && (c.Blanks(), c.Number(lba));
}

bool MatchLeadOutLine(std::string_view line, uint32_t* lba) {
  Cursor c(line);
  // MatchTrackLine rejects these lines because "lout" is no digit, so a caller may try the two
  // matchers in either order.
  return c.Literal("track:lout lba:") && (c.Blanks(), c.Number(lba));
}

bool MatchAtipLine(std::string_view line, uint32_t* capacity) {
  Cursor c(line);
  c.Blanks();
  uint32_t value = 0;
  // For "ATIP start of lead out: 359849 (79:59/74)" the value is 359849, and the text in
  // parentheses is checked only for its form.
  if (!c.Literal("ATIP start of lead out: ") || !c.Number(&value) || !c.Literal(" (")) return false;
  std::string_view rest = c.rest();
  // Anything but ")" up to one ")" that ends the line.
  if (rest.empty() || rest.back() != ')' || rest.find(')') != rest.size() - 1) return false;
  *capacity = value;
  return true;
}

bool MatchMultisessionLine(std::string_view line, uint32_t* lastStart, uint32_t* next) {
  Cursor c(line);
  uint32_t a = 0, b = 0;
  // AtEnd turns away longer lines that merely begin with two numbers. Parsing into locals leaves
  // the results untouched on failure.
  if (!c.Number(&a) || !c.Literal(",") || !c.Number(&b) || !c.AtEnd()) return false;
  *lastStart = a;
  *next = b;
  return true;
}

// Matches a beginning, not a whole line, so that a monitor can look inside running output. "(fifo
// 96%)" gives level 96 and used 11.
bool MatchFifo(std::string_view text, uint32_t* level, size_t* used) {
  Cursor c(text);
  if (!c.Literal("(fifo ")) return false;
  c.Blanks();
  uint32_t v = 0;
  if (!c.Number(&v) || !c.Literal("%)")) return false;
  *level = v;
  *used = c.pos();
  return true;
}

bool MatchScanbusLine(std::string_view line, ScanbusDevice* device) {
  Cursor c(line);
  ScanbusDevice d;
  if (!c.Literal("\t")) return false;
  size_t from = c.pos();
  if (!c.Number(nullptr, 1, 3) || !c.Literal(",") || !c.Number(nullptr, 1, 3) || !c.Literal(",") ||
      !c.Number(nullptr, 1, 3))
    return false;
  // This and the three fields below are views into the line and last only as long as its storage.
  d.address = line.substr(from, c.pos() - from);
  if (!c.Literal("\t")) return false;
  c.Blanks();
  if (!c.Number(nullptr) || !c.Literal(")")) return false;
  // The fields are taken by width, not up to the next quote, so padding blanks stay in and a quote
  // inside a name does no harm.
  if (!c.Literal(" '") || !c.Take(8, &d.vendor) || !c.Literal("'")) return false;
  if (!c.Literal(" '") || !c.Take(16, &d.product) || !c.Literal("'")) return false;
  if (!c.Literal(" '") || !c.Take(4, &d.revision) || !c.Literal("'")) return false;
  if (!c.Literal(" Removable CD-ROM") || !c.AtEnd()) return false;
  *device = d;
  return true;
}

bool MatchWritesCdr(std::string_view line) {
  Cursor c(line);
  c.Blanks();
  return c.Literal("Does write CD-R media") && c.AtEnd();
}

bool MatchCurrentWriteSpeed(std::string_view line, uint32_t* speed) {
  Cursor c(line);
  c.Blanks();
  uint32_t v = 0;
  // A count of zero from Blanks fails the match, so at least one blank is required at both places.
  if (!c.Literal("Current write") || c.Blanks() == 0 || !c.Literal("speed in kB/s:") ||
      c.Blanks() == 0 || !c.Number(&v) || !c.AtEnd())
    return false;
  *speed = v;
  return true;
}

}  // namespace backupmedia
