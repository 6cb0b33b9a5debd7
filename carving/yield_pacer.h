// Paces a run's yields by the bytes it has covered, so that the host hears
// from the run about once per MiB however the run moves through the input.
#pragma once

#include <cstdint>

#include "run.h"

namespace quillfen {

class TYieldPacer {
 public:
  static constexpr std::int64_t Interval = std::int64_t{1} << 20;

  TYieldPacer(TScanProgress& Progress, std::int64_t Total) : Progress(Progress), Total(Total) {}

  // Yields once Done has moved an interval past the last yield.
  void Advance(std::int64_t Done) {
    if (Done >= NextYield) YieldAt(Done);
  }

  // Yields without news of the position, e.g. while the run waits.
  void Yield() { Progress.Yield(); }

  // Yields now, e.g. after a stream was found or written.
  void YieldAt(std::int64_t Done) {
    Progress.ShowPosition(Done, Total);
    Progress.Yield();
    NextYield = Done + Interval;
  }

 private:
  TScanProgress& Progress;
  std::int64_t Total;
  std::int64_t NextYield = Interval;
};

}  // namespace quillfen
