// Copies of the streams made while the search still looks for more, on
// threads of their own, into files not named yet. The search keeps one core
// busy with the pages' checksums; the copies, which would otherwise wait
// until the search is over (the names count the streams), take the others:
// one thread on two cores, more where there are more cores, each copying a
// stream of its own. A long stream is copied as its walk goes on, so that a
// single large stream is copied by the time it is found.
//
// The extraction takes each copy whose stream it writes (the rejoining may
// have made others of some), names it and commits it; copies it does not
// take are removed. A copy that fails is dropped and no more are made: the
// extraction copies that stream again and reports what fails.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "carving/core/commit_gate.h"
#include "carving/extraction/earlier_files.h"
#include "carving/input/file_stream.h"
#include "carving/platform/output_file.h"
#include "carving/search/search.h"

namespace quillfen {

// A stream copied whole into a file not named yet.
struct TEarlyCopy {
  std::int64_t Size = 0;
  std::unique_ptr<platform::TOutputFile> Output;
};

// The copies made, by the start of their streams.
using TEarlyCopies = std::map<std::int64_t, TEarlyCopy>;

// How many threads copy streams at once, the search's or the run's own
// among them: Asked, or where that is 0 one a core, up to four.
std::size_t CopyingThreads(std::size_t Asked = 0);

class TSearchCopies : public TSearchWatcher {
 public:
  // Copies streams of Input into files made for StandIn (a name in the
  // folder they are to be named in), on Threads threads (at least one).
  // Once Gate (unless null) is closed, copies under way fail at their next
  // chunk. A stream that a file of Earlier (unless null) may hold is not
  // copied. Input, Gate and Earlier must outlive the object.
  TSearchCopies(TFileStream& Input, std::string StandIn, std::size_t Threads, const TCommitGate* Gate = nullptr,
                const TEarlierFiles* Earlier = nullptr);
  // Finishes, and removes the copies not handed over.
  ~TSearchCopies() override;

  TSearchCopies(const TSearchCopies&) = delete;
  TSearchCopies& operator=(const TSearchCopies&) = delete;

  void Walking(std::int64_t Start, std::int64_t End) override;
  void Found(std::int64_t Start, std::int64_t End) override;
  void Dropped(std::int64_t Start) override;

  // Once the search is over: lets the copies under way end, stops the
  // threads and hands over the complete copies.
  TEarlyCopies Finish();

 private:
  // A stream as the search has told of it.
  struct TRange {
    std::int64_t Start = 0;
    std::int64_t End = 0;  // of its pages taken so far
    bool Found = false;
    bool Dropped = false;
    bool Claimed = false;  // a thread copies it
  };
  using TRanges = std::list<TRange>;

  // A copying thread's loop: claims the first stream no other thread copies,
  // until the search is over or a copy fails.
  void Work();
  // Copies the stream of Claimed as its walk goes on, and removes it from
  // Ranges; false once its copy has failed. Lock must be held, and is let
  // go while copying.
  bool CopyClaimed(std::unique_lock<std::mutex>& Guard, TRanges::iterator Claimed, std::vector<std::uint8_t>& Buffer);
  // Wakes a thread for a stream just arrived (Arrival), else the threads
  // copying streams as they are walked.
  void Tell(bool Arrival);
  // The range of Start the search told of last, or null.
  TRange* Last(std::int64_t Start);

  TFileStream& Input;
  const std::string StandIn;
  const TCommitGate* const Gate;
  const TEarlierFiles* const Earlier;

  std::mutex Lock;
  // A stream to claim has come, or the copies are to end: for the threads
  // without a stream. One is woken a stream, so that the search, which
  // tells of thousands, does not wake them all each time.
  std::condition_variable Arrived;
  // A stream being walked has grown, been found or been dropped: for the
  // threads copying one.
  std::condition_variable Grown;
  // Told of, not copied yet, in the order of the input; the claimed ones
  // under way. A list, so that each thread keeps its place in it.
  TRanges Ranges;
  TEarlyCopies Copies;
  std::size_t MostHeld;  // copies held open at once; fewer under hidden names
  std::size_t UnderWay = 0;  // copies begun, not yet among Copies
  bool Stopping = false;
  bool Failed = false;  // a copy failed: no more are begun

  std::vector<std::thread> Workers;
};

}  // namespace quillfen
