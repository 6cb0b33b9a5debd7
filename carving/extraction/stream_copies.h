// Copies of the found streams into their output files, each made by
// SaveBuffer, on several threads at once (CopyingThreads), the run's own
// and more, so that the cores copy while the host still hears from the run
// on its own thread only. The copies are handed back complete and not yet
// named, one by one in the order of their numbers, so that the files appear
// in that order and a failure leaves the files before it, and none after it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "carving/core/yield_pacer.h"
#include "carving/extraction/earlier_files.h"
#include "carving/extraction/search_copies.h"
#include "carving/format/stream_content.h"
#include "carving/input/file_stream.h"
#include "carving/platform/output_file.h"
#include "carving/search/found_streams.h"

namespace quillfen {

// A stream copied complete, under the name it is to get.
struct TCopiedStream {
  std::unique_ptr<platform::TOutputFile> Output;
  std::string FileName;
  std::optional<TStreamContent> Content;  // when the streams are described
  // Not written, since FileName leads to the input itself (with
  // TScanOptions::SkipInputAsOutput).
  bool Skipped = false;
  // Not copied: a file of the earlier run (TScanOptions::EarlierFiles)
  // holds the stream, to be taken up under FileName.
  bool TakenUp = false;
};

// Names the file of the stream numbered Number that starts at Start in the
// input; Content is null unless the streams are described.
using TNameOf = std::function<std::string(std::int32_t Number, std::int64_t Start, const TStreamContent* Content)>;

class TStreamCopies {
 public:
  // Copies the streams of Found, read from Input, into files to be named
  // NameOf(number, start, content), the content being the description
  // Found holds of each (TFoundStreamList::ContentOf), when Describe is
  // set. A stream of Early (one piece, of the same start and size) is taken
  // from there, not copied again, and one that a file of Earlier (unless
  // null) holds is not copied at all (TCopiedStream::TakenUp). Copies on
  // CopyingThreads(Threads) threads, this one among them. Input, Found and
  // Earlier must outlive the object.
  TStreamCopies(TFileStream& Input, const TFoundStreamList& Found, TNameOf NameOf, bool Describe,
                TEarlyCopies Early = {}, std::size_t Threads = 0, const TEarlierFiles* Earlier = nullptr);
  // Stops the other threads; copies not taken are removed.
  ~TStreamCopies();

  TStreamCopies(const TStreamCopies&) = delete;
  TStreamCopies& operator=(const TStreamCopies&) = delete;

  // The complete copy of the stream numbered Number, the next in order, to
  // be committed by the caller. Copies streams on this thread meanwhile
  // where at most one other copies, yielding through Pacer, and yields while
  // it waits for the other threads.
  // Throws what the copy threw (EReadError, EWriteError, EFCreateError).
  TCopiedStream Take(std::int32_t Number, TYieldPacer& Pacer);
  // The stream numbered Number, the next in order, was found inside
  // compressed data and written as it was found: no copy is made of it, and
  // the copies go on past it.
  void Pass(std::int32_t Number);

 private:
  struct TCopy {
    TCopiedStream Copied;
    std::exception_ptr Error;
    const TFoundStream* Record = nullptr;
  };
  struct TClaim {
    std::int32_t Number = 0;
    const TFoundStream* Record = nullptr;
    std::optional<TEarlyCopy> Early;
    std::optional<TStreamContent> Content;
    bool TakenUp = false;
  };

  // The next stream to copy, unless none is left or the copies would run
  // too far ahead of those taken. Lock must be held.
  bool Claim(TClaim& Claimed);
  // Copies a claimed stream and files the copy, or its error, under its number.
  void Copy(TClaim& Claimed, std::vector<std::uint8_t>& Buffer, const TCopyProgress& OnChunk);
  // The other threads' loop: claims and copies until stopped.
  void Work();
  // Names the copy made during the search of a claimed stream, as Copy.
  void TakeEarly(TClaim& Claimed, TCopiedStream& Copied);
  // Stops the other threads and drops every copy, so that the streams from
  // Record on are copied again, one at a time, on this thread alone.
  void CopyAloneFrom(std::int32_t Number, const TFoundStream* Record);
  void StopWorkers();

  TFileStream& Input;
  const TFoundStreamList& Found;
  const TNameOf NameOf;
  const bool Describe;
  const TEarlierFiles* const Earlier;

  std::mutex Lock;
  // A stream may be claimed now, or the threads are to stop: for the other
  // threads, one woken for each copy taken, which lets one more be claimed.
  std::condition_variable Claimable;
  // A copy has been filed: for this thread.
  std::condition_variable Filed;
  const TFoundStream* NextRecord;
  std::int32_t NextNumber = 1;  // the next stream to claim
  std::int32_t TakenNumber = 0;  // the last copy handed back
  // How far the copies may run ahead of those taken: a few, until a copy
  // shows that the files are made without a name.
  std::int32_t MaxAhead;
  std::map<std::int32_t, TCopy> Copies;  // done, not yet taken
  TEarlyCopies Early;  // made during the search, not yet claimed
  bool Stopping = false;

  std::vector<std::uint8_t> Buffer;  // this thread's, where the system cannot copy
  std::vector<std::thread> Workers;
};

}  // namespace quillfen
