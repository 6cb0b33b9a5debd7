// The command line's host of a carving run: lists each written stream on
// standard output (on a terminal the moment it is written, else in blocks of
// whole lines, all out by the end of each input), keeps the progress line
// (when there is one) up to date, asks the run to stop searching once the
// program is interrupted, and counts what it listed for the summary.
#pragma once

#include <cstdio>
#include <string>

#include "carving/run.h"
#include "cli/progress_line.h"

namespace quillfen::cli {

enum TListingFormat {
  lfTabs,  // NUMBER<TAB>START<TAB>SIZE<TAB>PATH
  lfJson,  // one JSON object per line; the run must describe the streams
};

class TCarveProgress : public TScanProgress {
 public:
  // Listing receives the lines; Line may be null for no progress. Neither
  // is owned.
  TCarveProgress(std::FILE* Listing, TListingFormat Format, TProgressLine* Line);

  // The input the next run carves, as the listing names it.
  void BeginInput(const std::string& InputPath);

  void SetBusy(bool Busy) override;
  // The texts and numbers are a window's; this host takes the same news
  // from the typed events.
  void ShowStatus(const std::string& Text) override;
  void ShowNumber(std::int32_t N) override;
  void ShowPhase(TScanPhase Phase) override;
  void ShowFoundCount(std::int32_t Count) override;
  void ShowWriting(std::int32_t Number) override;
  void Yield() override;
  void ShowPosition(std::int64_t Done, std::int64_t Total) override;
  void ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                  const TStreamContent* Content) override;
  bool StopSearch() override;

  // How far the search of the current input came: bytes searched of its
  // size (0 of 0 before the first report).
  std::int64_t Searched() const { return SearchedBytes; }
  std::int64_t InputSize() const { return InputBytes; }

  // Streams listed, and their bytes, over all inputs.
  std::int64_t StreamCount() const { return Streams; }
  std::int64_t StreamBytes() const { return Bytes; }

  // Writes out the listing's lines not written yet; the host calls it at the
  // end of each input. Lines also go out at once after an interruption.
  void FlushListing();

  // The errno of the first failed write or flush of the listing, or 0. The
  // run cannot be told mid-way (progress operations must not throw), so the
  // host checks this at the end.
  int ListingError() const { return FirstListingError; }

 private:
  void WriteListingLine(const std::string& Text);
  void WriteListing(const std::string& Text);

  std::FILE* Listing;
  const TListingFormat Format;
  TProgressLine* Line;
  // Listing lines and the progress line share one terminal: the progress
  // line steps aside for each listing line.
  bool ListingOnTerminal;
  std::string InputPath;
  bool Searching = false;
  std::int64_t SearchedBytes = 0;
  std::int64_t InputBytes = 0;
  std::int64_t Streams = 0;
  std::int64_t Bytes = 0;
  int FirstListingError = 0;
  std::string Pending;  // whole lines not written yet, where the listing is no terminal
};

}  // namespace quillfen::cli
