// Copies of the streams made while the search still looks for more, on a
// thread of their own, into files not named yet. The search keeps one core
// busy with the pages' checksums; the copies, which would otherwise wait
// until the search is over (the names count the streams), take the other.
// A long stream is copied as its walk goes on, so that a single large
// stream is copied by the time it is found.
//
// The extraction takes each copy whose stream it writes (the rejoining may
// have made others of some), names it and commits it; copies it does not
// take are removed. A copy that fails is dropped and no more are made: the
// extraction copies that stream again and reports what fails.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "carving/file_stream.h"
#include "carving/format/stream_content.h"
#include "carving/platform/output_file.h"
#include "carving/search/search.h"

namespace quillfen {

// A stream copied whole into a file not named yet.
struct TEarlyCopy {
  std::int64_t Size = 0;
  std::unique_ptr<platform::TOutputFile> Output;
  std::optional<TStreamContent> Content;  // when the streams are described
};

// The copies made, by the start of their streams.
using TEarlyCopies = std::map<std::int64_t, TEarlyCopy>;

class TSearchCopies : public TSearchWatcher {
 public:
  // Copies streams of Input into files made for StandIn (a name in the
  // folder they are to be named in), describing each when Describe is set.
  // Input must outlive the object.
  TSearchCopies(TFileStream& Input, std::string StandIn, bool Describe);
  // Finishes, and removes the copies not handed over.
  ~TSearchCopies() override;

  TSearchCopies(const TSearchCopies&) = delete;
  TSearchCopies& operator=(const TSearchCopies&) = delete;

  void Walking(std::int64_t Start, std::int64_t End) override;
  void Found(std::int64_t Start, std::int64_t End) override;
  void Dropped(std::int64_t Start) override;

  // Once the search is over: lets the copy under way end, stops the thread
  // and hands over the complete copies.
  TEarlyCopies Finish();

 private:
  // A stream as the search has told of it.
  struct TRange {
    std::int64_t Start = 0;
    std::int64_t End = 0;  // of its pages taken so far
    bool Found = false;
    bool Dropped = false;
    std::optional<TStreamContent> Content;  // of a long stream, described once found
  };

  void Work();
  // Copies the stream at the front of Ranges as its walk goes on; false
  // once a copy has failed. Lock must be held, and is let go while copying.
  bool CopyFront(std::unique_lock<std::mutex>& Guard);
  // The range of Start the search told of last, or null.
  TRange* Last(std::int64_t Start);

  TFileStream& Input;
  const std::string StandIn;
  const bool Describe;
  std::size_t MostHeld;  // copies held open at once; fewer under hidden names

  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<TRange> Ranges;  // told of, not copied yet; the front one under way
  TEarlyCopies Copies;
  bool Stopping = false;

  std::vector<std::uint8_t> Buffer;  // where the system cannot copy
  std::thread Worker;
};

}  // namespace quillfen
