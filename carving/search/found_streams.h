// The found-stream list: carries the streams the search located, in input
// order, to the extraction, with the run's count of them.
#pragma once

#include <cstdint>

namespace quillfen {

// One located stream: Size bytes of the input from Start on, Start being the
// "O" of the capture pattern of its first page.
struct TFoundStream {
  std::int64_t Start = 0;
  std::int64_t Size = 0;
  TFoundStream* Next = nullptr;
};

// Owns its records. One list belongs to one run, from its reset (construction)
// to the end of the run.
class TFoundStreamList {
 public:
  TFoundStreamList() = default;
  ~TFoundStreamList() { FreeFoundStreams(); }

  TFoundStreamList(const TFoundStreamList&) = delete;
  TFoundStreamList& operator=(const TFoundStreamList&) = delete;

  // Appends a record; throws EOutOfMemory when it cannot be allocated.
  // Leaves FoundCount alone: the search counts each stream itself.
  void AddFoundStream(std::int64_t Start, std::int64_t Size);

  // Releases every record, iteratively, so that millions of them are fine.
  // Leaves FoundCount alone.
  void FreeFoundStreams();

  TFoundStream* FoundHead = nullptr;
  TFoundStream* FoundTail = nullptr;  // meaningful only while FoundHead is set
  std::int32_t FoundCount = 0;
};

}  // namespace quillfen
