#include "carve_progress.h"

#include <cerrno>
#include <cinttypes>

#include "terminal.h"

namespace quillfen::cli {

TCarveProgress::TCarveProgress(std::FILE* Listing, TProgressLine* Line)
    : Listing(Listing), Line(Line), ListingOnTerminal(IsTerminal(Listing)) {}

void TCarveProgress::SetBusy(bool) {}

void TCarveProgress::ShowStatus(const std::string& Text) {
  if (Line) Line->SetPhase(Text);
}

void TCarveProgress::ShowNumber(std::int32_t N) {
  if (Line) Line->SetNumber(N);
}

void TCarveProgress::Yield() {
  if (Line) Line->Refresh();
}

void TCarveProgress::ShowPosition(std::int64_t Done, std::int64_t Total) {
  if (Line) Line->SetPosition(Done, Total);
}

void TCarveProgress::ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size,
                                const std::string& FileName) {
  if (Line && ListingOnTerminal) Line->Hide();
  errno = 0;
  const bool written = std::fprintf(Listing, "%" PRId32 "\t%" PRId64 "\t%" PRId64 "\t%s\n", Number, Start, Size,
                                    FileName.c_str()) >= 0 &&
                       std::fflush(Listing) == 0;
  if (!written && FirstListingError == 0) FirstListingError = errno != 0 ? errno : EIO;
}

}  // namespace quillfen::cli
