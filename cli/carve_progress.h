// The command line's host of a carving run: lists each written stream on
// standard output the moment it is written, and keeps the progress line
// (when there is one) up to date.
#pragma once

#include <cstdio>

#include "progress_line.h"
#include "run.h"

namespace quillfen::cli {

class TCarveProgress : public TScanProgress {
 public:
  // Listing receives "NUMBER<TAB>START<TAB>SIZE<TAB>PATH" lines; Line may be
  // null for no progress. Neither is owned.
  TCarveProgress(std::FILE* Listing, TProgressLine* Line);

  void SetBusy(bool Busy) override;
  void ShowStatus(const std::string& Text) override;
  void ShowNumber(std::int32_t N) override;
  void Yield() override;
  void ShowPosition(std::int64_t Done, std::int64_t Total) override;
  void ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName) override;

  // The errno of the first failed write or flush of the listing, or 0. The
  // run cannot be told mid-way (progress operations must not throw), so the
  // host checks this at the end.
  int ListingError() const { return FirstListingError; }

 private:
  std::FILE* Listing;
  TProgressLine* Line;
  // Listing lines and the progress line share one terminal: the progress
  // line steps aside for each listing line.
  bool ListingOnTerminal;
  int FirstListingError = 0;
};

}  // namespace quillfen::cli
