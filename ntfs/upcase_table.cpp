// upcase_table.cpp --- the upper-case table ($UpCase) of a new volume
#include <cstdint>

#include "ntfs/ntfs_processor.h"

namespace volcore {

namespace {

// Builds a table that gives an upper-case form for each 16-bit character. The mapping is stored
// compactly as ranges of characters that share one signed distance, kept here once and referred to
// by index. BuildUpCaseTable starts from the identity and then applies the ranges, so characters
// outside them map to themselves. Reordering these distances would change the meaning of the
// ranges.
const int16_t kDeltas[] = {-32,  121,  -1,   -2,   -79,  -210, -206, -205, -202,
                           -203, -207, -209, -211, -213, -214, -218, -217, -219,
                           -38,  -37,  -31,  -64,  -63,  -80,  -48,  8,    74,
                           86,   100,  128,  112,  126,  7,    -16,  -26};

// `count` is the number of mapped characters, not the width of the range: at distance -1 they lie
// two apart, so {0x0101, 24, 2} ends at 0x012F.
struct Range {
  uint16_t first;
  uint8_t count;
  uint8_t delta;  // index into kDeltas
};

// Characters whose simple upper-case mapping differs from themselves.
const Range kRanges[] = {
    {0x0061, 26, 0},  {0x00E0, 23, 0},  {0x00F8, 7, 0},   {0x00FF, 1, 1},   {0x0101, 24, 2},
    {0x0133, 3, 2},   {0x013A, 8, 2},   {0x014B, 23, 2},  {0x017A, 3, 2},   {0x0183, 2, 2},
    {0x0188, 1, 2},   {0x018C, 1, 2},   {0x0192, 1, 2},   {0x0199, 1, 2},   {0x01A1, 3, 2},
    {0x01A8, 1, 2},   {0x01AD, 1, 2},   {0x01B0, 1, 2},   {0x01B4, 2, 2},   {0x01B9, 1, 2},
    {0x01BD, 1, 2},   {0x01C6, 1, 3},   {0x01C9, 1, 3},   {0x01CC, 1, 3},   {0x01CE, 8, 2},
    {0x01DD, 1, 4},   {0x01DF, 9, 2},   {0x01F3, 1, 3},   {0x01F5, 1, 2},   {0x01FB, 15, 2},
    {0x0253, 1, 5},   {0x0254, 1, 6},   {0x0256, 2, 7},   {0x0259, 1, 8},   {0x025B, 1, 9},
    {0x0260, 1, 7},   {0x0263, 1, 10},  {0x0268, 1, 11},  {0x0269, 1, 12},  {0x026F, 1, 12},
    {0x0272, 1, 13},  {0x0275, 1, 14},  {0x0283, 1, 15},  {0x0288, 1, 15},  {0x028A, 2, 16},
    {0x0292, 1, 17},  {0x03AC, 1, 18},  {0x03AD, 3, 19},  {0x03B1, 17, 0},  {0x03C2, 1, 20},
    {0x03C3, 9, 0},   {0x03CC, 1, 21},  {0x03CD, 2, 22},  {0x03E3, 7, 2},   {0x0430, 32, 0},
    {0x0451, 12, 23}, {0x045E, 2, 23},  {0x0461, 17, 2},  {0x0491, 24, 2},  {0x04C2, 2, 2},
    {0x04C8, 1, 2},   {0x04CC, 1, 2},   {0x04D1, 14, 2},  {0x04EF, 4, 2},   {0x04F9, 1, 2},
    {0x0561, 38, 24}, {0x1E01, 75, 2},  {0x1EA1, 45, 2},  {0x1F00, 8, 25},  {0x1F10, 6, 25},
    {0x1F20, 8, 25},  {0x1F30, 8, 25},  {0x1F40, 6, 25},  {0x1F51, 1, 25},  {0x1F53, 1, 25},
    {0x1F55, 1, 25},  {0x1F57, 1, 25},  {0x1F60, 8, 25},  {0x1F70, 2, 26},  {0x1F72, 4, 27},
    {0x1F76, 2, 28},  {0x1F78, 2, 29},  {0x1F7A, 2, 30},  {0x1F7C, 2, 31},  {0x1FB0, 2, 25},
    {0x1FD0, 2, 25},  {0x1FE0, 2, 25},  {0x1FE5, 1, 32},  {0x2170, 16, 33}, {0x24D0, 26, 34},
    {0xFF41, 26, 0},
};

}  // namespace

// The caller provides room for 65,536 entries.
void NTFSProcessor::BuildUpCaseTable(char16_t* table) {
  // The identity has to be written first, or it would wipe out the mappings below.
  for (uint32_t x = 0; x < 0x10000; ++x) table[x] = static_cast<char16_t>(x);
  for (const Range& r : kRanges) {
    const int delta = kDeltas[r.delta];
    // A delta of -1 maps alternating lower/upper pairs: every second character.
    const uint32_t step = delta == -1 ? 2 : 1;
    for (uint32_t i = 0; i < r.count; ++i) {
      const uint32_t c = r.first + i * step;
      // The first range turns 0x0061 into 0x0041 with -32. A positive distance works the same way:
      // 0x00FF plus 121 gives 0x0178. Two characters may share a result, as 0x03C2 and 0x03C3 both
      // give 0x03A3.
      table[c] = static_cast<char16_t>(c + delta);
    }
  }
}

}  // namespace volcore
