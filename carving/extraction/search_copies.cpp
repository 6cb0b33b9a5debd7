#include "carving/extraction/search_copies.h"

#include <algorithm>

#include "carving/core/worker_threads.h"
#include "carving/core/yield_pacer.h"
#include "carving/platform/cores.h"

namespace quillfen {
namespace {

// A stream still being walked is copied in steps of at least this much, so
// that its bytes go the way of a long copy (TFileStream::CopyRange).
constexpr std::int64_t WalkingStep = std::int64_t{8} << 20;

// The first step of such a copy, smaller, so that the copy starts soon
// after the walk does; still long enough for the kernel to copy.
constexpr std::int64_t FirstWalkingStep = std::int64_t{1} << 20;

// Each step of such a copy ends on a multiple of this in the file, so that
// the kernel's next copy begins on a page of it: a 512 MiB stream copied
// in 8 MiB steps that began inside pages took 0.165 s, on pages 0.122 s.
constexpr std::int64_t WalkingAlignment = std::int64_t{1} << 20;

}  // namespace

std::size_t CopyingThreads(std::size_t Asked) {
  // Four at most, the most tried: each thread more also makes every
  // unmapping of the search's window stop one core more.
  constexpr std::size_t MostCopyingThreads = 4;
  if (Asked > 0) return Asked;
  const std::size_t cores = platform::UsableCores();
  return std::min(cores, MostCopyingThreads);
}

TSearchCopies::TSearchCopies(TFileStream& Input, std::string StandIn, std::size_t Threads, const TCommitGate* Gate,
                             const TEarlierFiles* Earlier)
    : Input(Input),
      StandIn(std::move(StandIn)),
      Gate(Gate),
      Earlier(Earlier),
      MostHeld(platform::OutputsHeldAtMost(true)) {
  StartWorkers(Workers, std::max<std::size_t>(Threads, 1), [this] { Work(); });
}

TSearchCopies::~TSearchCopies() { Finish(); }

TSearchCopies::TRange* TSearchCopies::Last(std::int64_t Start) {
  return !Ranges.empty() && Ranges.back().Start == Start ? &Ranges.back() : nullptr;
}

void TSearchCopies::Walking(std::int64_t Start, std::int64_t End) {
  if (Earlier != nullptr && Earlier->MayHold(Start)) return;
  bool arrived = false;
  {
    const std::lock_guard<std::mutex> guard(Lock);
    if (TRange* range = Last(Start)) {
      range->End = End;
    } else {
      Ranges.push_back({Start, End, false, false});
      arrived = true;
    }
  }
  Tell(arrived);
}

void TSearchCopies::Tell(bool Arrival) {
  if (Arrival) {
    Arrived.notify_one();
  } else {
    Grown.notify_all();
  }
}

void TSearchCopies::Found(std::int64_t Start, std::int64_t End) {
  if (Earlier != nullptr && Earlier->MayHold(Start)) return;
  bool arrived = false;
  {
    const std::lock_guard<std::mutex> guard(Lock);
    if (TRange* range = Last(Start)) {
      range->End = End;
      range->Found = true;
    } else {
      Ranges.push_back({Start, End, true, false});
      arrived = true;
    }
  }
  Tell(arrived);
}

void TSearchCopies::Dropped(std::int64_t Start) {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    if (TRange* range = Last(Start)) range->Dropped = true;
  }
  Tell(false);
}

TEarlyCopies TSearchCopies::Finish() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Arrived.notify_all();
  Grown.notify_all();
  for (std::thread& worker : Workers) {
    if (worker.joinable()) worker.join();
  }
  return std::move(Copies);
}

void TSearchCopies::Work() {
  std::vector<std::uint8_t> buffer;  // where the system cannot copy
  std::unique_lock<std::mutex> guard(Lock);
  const auto unclaimed = [this] {
    return std::find_if(Ranges.begin(), Ranges.end(), [](const TRange& Range) { return !Range.Claimed; });
  };
  for (;;) {
    Arrived.wait(guard, [&] { return Stopping || Failed || unclaimed() != Ranges.end(); });
    // Streams not begun are left to the extraction, as are all once the
    // copies waiting for their names hold as many files open as they may.
    if (Stopping || Failed || Copies.size() + UnderWay >= MostHeld) return;
    const TRanges::iterator claimed = unclaimed();
    claimed->Claimed = true;
    ++UnderWay;
    bool copied = false;
    try {
      copied = CopyClaimed(guard, claimed, buffer);
    } catch (...) {
      // Out of memory: the extraction copies the rest.
    }
    --UnderWay;
    if (!copied) {
      Failed = true;
      Arrived.notify_all();
      return;
    }
  }
}

bool TSearchCopies::CopyClaimed(std::unique_lock<std::mutex>& Guard, TRanges::iterator Claimed,
                                std::vector<std::uint8_t>& Buffer) {
  const std::int64_t start = Claimed->Start;
  std::unique_ptr<platform::TOutputFile> output;
  std::int64_t copied = 0;
  for (;;) {
    const TRange range = *Claimed;
    // Once the search is over, a walk it has not told the end of never ends.
    if (range.Dropped || (Stopping && !range.Found)) {
      Ranges.erase(Claimed);
      Guard.unlock();
      output.reset();
      Guard.lock();
      return true;
    }
    const std::int64_t walked = range.End - start;
    const std::int64_t ready = (range.Found ? walked : walked / WalkingAlignment * WalkingAlignment) - copied;
    if (!range.Found && ready < (copied == 0 ? FirstWalkingStep : WalkingStep)) {
      Grown.wait(Guard);
      continue;
    }
    Guard.unlock();
    bool failed = false;
    bool hidden = false;
    try {
      if (!output) {
        output = std::make_unique<platform::TOutputFile>(StandIn, Input.OutputDigests());
        hidden = !output->Unnamed();
      }
      Input.CopyRange(start + copied, ready, *output, Buffer, [this](std::int64_t) {
        if (Gate != nullptr && Gate->Closed()) throw TRunStopped();
      });
      copied += ready;
    } catch (...) {
      failed = true;
      output.reset();
    }
    Guard.lock();
    // Under hidden names, no more than an interruption can remove.
    if (hidden) MostHeld = std::min(MostHeld, platform::OutputsHeldAtMost(false));
    if (failed) {
      Ranges.erase(Claimed);
      return false;
    }
    if (range.Found) {
      Copies.emplace(start, TEarlyCopy{copied, std::move(output)});
      Ranges.erase(Claimed);
      return true;
    }
  }
}

}  // namespace quillfen
