#include "carving/extraction/search_copies.h"

#include <algorithm>

namespace quillfen {
namespace {

// A stream still being walked is copied in steps of at least this much, so
// that its bytes go the way of a long copy (TFileStream::CopyRange).
constexpr std::int64_t WalkingStep = std::int64_t{8} << 20;

}  // namespace

TSearchCopies::TSearchCopies(TFileStream& Input, std::string StandIn, bool Describe)
    : Input(Input),
      StandIn(std::move(StandIn)),
      Describe(Describe),
      MostHeld(platform::OutputsHeldAtMost(true)) {
  Worker = std::thread([this] { Work(); });
}

TSearchCopies::~TSearchCopies() { Finish(); }

TSearchCopies::TRange* TSearchCopies::Last(std::int64_t Start) {
  return !Ranges.empty() && Ranges.back().Start == Start ? &Ranges.back() : nullptr;
}

void TSearchCopies::Walking(std::int64_t Start, std::int64_t End) {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    if (TRange* range = Last(Start)) {
      range->End = End;
    } else {
      Ranges.push_back({Start, End, false, false, std::nullopt});
    }
  }
  Changed.notify_one();
}

void TSearchCopies::Found(std::int64_t Start, std::int64_t End) {
  // A long stream is described here, on the search's thread, while its copy
  // still runs on the other: the copy takes longer, and the description of
  // a 512 MiB stream, a read per page, would otherwise add 10 ms after it.
  std::optional<TStreamContent> content;
  if (Describe && End - Start >= WalkingStep) content = DescribeStream(Input, Start, End - Start);
  {
    const std::lock_guard<std::mutex> guard(Lock);
    if (TRange* range = Last(Start)) {
      range->End = End;
      range->Found = true;
      range->Content = std::move(content);
    } else {
      Ranges.push_back({Start, End, true, false, std::move(content)});
    }
  }
  Changed.notify_one();
}

void TSearchCopies::Dropped(std::int64_t Start) {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    if (TRange* range = Last(Start)) range->Dropped = true;
  }
  Changed.notify_one();
}

TEarlyCopies TSearchCopies::Finish() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Changed.notify_one();
  if (Worker.joinable()) Worker.join();
  return std::move(Copies);
}

void TSearchCopies::Work() {
  std::unique_lock<std::mutex> guard(Lock);
  for (;;) {
    Changed.wait(guard, [this] { return Stopping || !Ranges.empty(); });
    // Streams not begun are left to the extraction, as are all once the
    // copies waiting for their names hold as many files open as they may.
    if (Stopping || Copies.size() >= MostHeld) return;
    try {
      if (!CopyFront(guard)) return;
    } catch (...) {
      return;  // out of memory: the extraction copies the rest
    }
  }
}

bool TSearchCopies::CopyFront(std::unique_lock<std::mutex>& Guard) {
  const std::int64_t start = Ranges.front().Start;
  std::unique_ptr<platform::TOutputFile> output;
  std::int64_t copied = 0;
  for (;;) {
    // Ranges only grow at the back: the front stays in place.
    const TRange range = Ranges.front();
    // Once the search is over, a walk it has not told the end of never ends.
    if (range.Dropped || (Stopping && !range.Found)) {
      Ranges.pop_front();
      Guard.unlock();
      output.reset();
      Guard.lock();
      return true;
    }
    const std::int64_t ready = range.End - start - copied;
    if (!range.Found && ready < WalkingStep) {
      Changed.wait(Guard);
      continue;
    }
    Guard.unlock();
    bool failed = false;
    std::optional<TStreamContent> content;
    try {
      if (!output) {
        output = std::make_unique<platform::TOutputFile>(StandIn);
        // Under hidden names, no more than an interruption can remove.
        if (!output->Unnamed()) MostHeld = std::min(MostHeld, platform::OutputsHeldAtMost(false));
      }
      Input.CopyRange(start + copied, ready, *output, Buffer, [](std::int64_t) {});
      copied += ready;
      if (range.Found && Describe) {
        content = range.Content ? range.Content : DescribeStream(Input, TStreamPieces{{start, copied}});
      }
    } catch (...) {
      failed = true;
      output.reset();
    }
    Guard.lock();
    if (failed) {
      Ranges.clear();
      return false;
    }
    if (range.Found) {
      Copies.emplace(start, TEarlyCopy{copied, std::move(output), std::move(content)});
      Ranges.pop_front();
      return true;
    }
  }
}

}  // namespace quillfen
