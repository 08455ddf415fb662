// committed_progress.cpp --- module progress less the chunks in flight
#include "backup/archive/committed_progress.h"

#include <algorithm>

#include "backup/archive/output_stream.h"

namespace volcore {

namespace {

// Reports module progress less the sectors still pending in the stream. Each scope registers
// itself in this thread-local so the static Report can find it, and puts the outer scope back when
// it ends, so scopes must end in reverse order on the thread that made them.
thread_local CommittedProgress* tCurrent = nullptr;

}  // namespace

CommittedProgress::CommittedProgress(ProgressCallback inner, const OutputStream& stream)
    : inner_(inner), stream_(stream), outer_(tCurrent) {
  tCurrent = this;
}

CommittedProgress::~CommittedProgress() { tCurrent = outer_; }

void CommittedProgress::Report(uint32_t done, uint32_t total) {
  CommittedProgress* self = tCurrent;
  if (!self || !self->inner_) return;
  self->done_ = done;
  self->total_ = total;
  self->reported_ = true;
  self->Send();
}

void CommittedProgress::Send() {
  // Capped at done_ so the subtraction cannot wrap: 100 done with 30 pending sends 70, with 130
  // pending sends 0.
  uint64_t pending = std::min<uint64_t>(stream_.PendingSectors(), done_);
  sent_ = static_cast<uint32_t>(done_ - pending);
  inner_(sent_, total_);
}

void CommittedProgress::Refresh() {
  if (!inner_ || !reported_) return;
  if (static_cast<uint32_t>(done_ - std::min<uint64_t>(stream_.PendingSectors(), done_)) != sent_) Send();
}

}  // namespace volcore
