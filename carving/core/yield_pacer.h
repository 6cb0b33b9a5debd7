// Paces a run's yields by the bytes it has covered, so that the host hears
// from the run about once per MiB however the run moves through the input.
// The search's yields answer whether it is to go on: a stop is a return
// value, which the search heeds by returning.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>

#include "carving/core/scan_progress.h"

namespace quillfen {

// Thrown by any other pacer once the host has closed the run's gate
// (TScanProgress::CommitGate): the run is to end at once. The extraction
// catches it.
struct TRunStopped {};

class TYieldPacer {
 public:
  static constexpr std::int64_t Interval = std::int64_t{1} << 20;

  // A Stoppable pacer asks the host after each yield whether to stop; once
  // it says so, or has closed the run's gate, every yield of the pacer
  // answers false (stop), and the host is not asked again. Another answers
  // true, and throws TRunStopped once the gate is closed. From is where the
  // run starts.
  TYieldPacer(TScanProgress& Progress, std::int64_t Total, bool Stoppable = false, std::int64_t From = 0)
      : Progress(Progress),
        Gate(Progress.CommitGate()),
        Total(Total),
        Stoppable(Stoppable),
        Reached(From),
        NextYield(From + Interval) {}

  // Yields once Done has moved an interval past the last yield. Whether to
  // go on, as every yield answers.
  [[nodiscard]] bool Advance(std::int64_t Done) {
    if (Done >= NextYield) return YieldAt(Done);
    return !StopAsked;
  }

  // Yields without news of the position, e.g. while the run waits.
  bool Yield() {
    Progress.Yield();
    return GoOn();
  }

  // Whether to go on, as Yield answers, without yielding.
  [[nodiscard]] bool GoOn() {
    const bool closed = Gate != nullptr && Gate->Closed();
    if (Stoppable) {
      StopAsked = StopAsked || closed || Progress.StopSearch();
      return !StopAsked;
    }
    if (closed) throw TRunStopped();
    return true;
  }

  // True once a Stoppable pacer has answered stop.
  bool Stopped() const { return StopAsked; }

  // Yields now, e.g. after a stream was found or written.
  bool YieldAt(std::int64_t Done) {
    if (OnYield) OnYield(Done);
    Progress.ShowPosition(Done, Total);
    Reached = Done;
    NextYield = Done + Interval;
    return Yield();
  }

  // For a phase that counts the bytes of the streams it goes through one by
  // one: the stream begun now takes the Size bytes from Base on of those
  // counted, and AdvanceInStream tells how far into it the phase has come.
  void BeginStream(std::int64_t Base, std::int64_t Size) {
    StreamBase = Base;
    StreamSize = Size;
  }
  bool AdvanceInStream(std::int64_t Done) {
    return Advance(StreamBase + std::clamp<std::int64_t>(Done, 0, StreamSize));
  }

  // Told the position before each yield, on the run's thread.
  std::function<void(std::int64_t Done)> OnYield;

  // The position of the last yield that told one, or where the run went
  // back to since (GoBack).
  std::int64_t LastPosition() const { return Reached; }
  // The run goes over its bytes again from Position on.
  void GoBack(std::int64_t Position) {
    Reached = Position;
    NextYield = Position + Interval;
  }

 private:
  TScanProgress& Progress;
  const TCommitGate* const Gate;
  std::int64_t Total;
  const bool Stoppable;
  bool StopAsked = false;
  std::int64_t Reached;
  std::int64_t NextYield;
  std::int64_t StreamBase = 0;
  std::int64_t StreamSize = 0;
};

}  // namespace quillfen
