// committed_progress.h --- imaging progress as far as the archive holds it
//
// The file-system modules report the sectors they have handed to the stream;
// chunks still being deflated are not in the archive yet, so their sectors
// are taken off before the figures reach the caller. The callback is a plain
// function, so the scope is found through the calling thread.
#pragma once

#include <cstdint>

#include "generic/partition_info.h"

namespace volcore {

class OutputStream;

class CommittedProgress {
 public:
  // `inner` may be null (no progress).
  CommittedProgress(ProgressCallback inner, const OutputStream& stream);
  ~CommittedProgress();
  CommittedProgress(const CommittedProgress&) = delete;
  CommittedProgress& operator=(const CommittedProgress&) = delete;

  // What to hand to the module in place of `inner` (null when inner is).
  ProgressCallback callback() const { return inner_ ? &Report : nullptr; }
  // Reports the module's last figures again, less what is still pending,
  // when that has changed since.
  void Refresh();

 private:
  static void Report(uint32_t done, uint32_t total);
  void Send();

  ProgressCallback inner_;
  const OutputStream& stream_;
  CommittedProgress* outer_;
  uint32_t done_ = 0, total_ = 0, sent_ = 0;
  bool reported_ = false;
};

}  // namespace volcore
