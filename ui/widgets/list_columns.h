// list_columns.h --- a list view's column: its description, and how widths are shared out
#pragma once

#include <fx.h>

#include <vector>

#include "library/fxwstring.h"

// Column flags.
constexpr FX::FXuint COLUMN_CENTER = 0x01;       // centre the text
constexpr FX::FXuint COLUMN_RIGHT = 0x02;        // right-align the text
constexpr FX::FXuint COLUMN_ICONCENTER = 0x04;   // centre the icon
constexpr FX::FXuint COLUMN_ICONRIGHT = 0x08;    // icon at the right end
constexpr FX::FXuint COLUMN_ICONABOVE = 0x10;    // icon above the text
constexpr FX::FXuint COLUMN_STRETCH = 0x20;      // takes part in width distribution
constexpr FX::FXuint COLUMN_NOELLIPSIS = 0x40;   // never shorten the text
constexpr FX::FXuint COLUMN_SORTABLE = 0x100;    // a header click sorts by it
constexpr FX::FXuint COLUMN_DEFAULT = COLUMN_SORTABLE | COLUMN_STRETCH;

struct ColumnInfo {
  int id = 0;               // chosen by the list: an index or a bit
  int width = -1;           // starting size; -1 the minimum width
  int minWidth = -1;        // -1: measured from the caption and the rows
  FXWString text;           // caption
  FX::FXIcon* icon = nullptr;
  FX::FXuint flags = COLUMN_DEFAULT;
  int sortDirection = 0;    // 0 never sorted, -1 ascending, 1 descending
  void* data = nullptr;
};

// One column as width distribution sees it.
struct ColumnWidth {
  int size;
  int minWidth;
  bool stretch;
};

// Spreads the difference between `available` and the columns' total over the
// stretchable columns in proportion to their sizes; shrinking pins a column
// at its minimum width and shares the rest among the others. Then the
// right-most stretchable column that can take it absorbs the rounding. Does
// nothing without stretchable columns or when `available` equals the total or
// `lastAvailable`. Answers whether it ran.
bool distributeWidths(std::vector<ColumnWidth>& columns, int available, int lastAvailable);
