// operation_summary.h --- the list of pending engine operations shown before a commit
//
// One numbered mark-up paragraph per pending operation, with a weight that
// moves the pending dialog's total bar from operation to operation. The list
// is process-wide; the commit walks a cursor along it as the engine steps.
#pragma once

#include <cstdint>

#include "library/fxwstring.h"

struct OperationSummary {
  OperationSummary* next = nullptr;
  OperationSummary* previous = nullptr;
  FXWString text;
  uint32_t weight = 0;
};

class FXKOperation_list {
 public:
  FXKOperation_list() = default;
  ~FXKOperation_list();
  FXKOperation_list(const FXKOperation_list&) = delete;
  FXKOperation_list& operator=(const FXKOperation_list&) = delete;

  OperationSummary* first = nullptr;
  OperationSummary* last = nullptr;
};

extern FXKOperation_list pendingOperationList;

extern uint32_t summaryCount;
extern uint32_t summaryScale;
extern uint32_t summaryTotalWeight;
extern OperationSummary* summaryCurrent;
extern uint32_t summaryIndex;
extern uint32_t summaryWeightBefore;

// Rebuilds `pendingOperationList` from the engine's pending operations (the
// image-creation listing when `create`), then places the cursor at `start`.
// The entries stay the list's.
void collectPendingOperations(uint32_t start, bool create);

// Deletes every entry; the list is left empty.
void clearOperationSummaryList(FXKOperation_list& list);
void insertSummaryAfter(FXKOperation_list& list, OperationSummary* entry);
void unlinkSummary(FXKOperation_list& list, OperationSummary* entry);

// Counts, numbers and scales the entries of `pendingOperationList` once
// they are in: "%??" becomes the count, and weights are divided so that
// their sum (`weightSum`, of the entries that count) fits 16 bits.
void finishSummaryList(uint64_t weightSum);

// The cursor: 0 is before the first entry, n the n-th entry.
void seekSummary(uint32_t n);
void stepSummaryForward();
void stepSummaryBack();
