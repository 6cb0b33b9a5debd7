#include "cli/carve_progress.h"

#include <cerrno>
#include <cinttypes>

#include "carving/platform/interruption.h"
#include "cli/stream_json.h"
#include "cli/terminal.h"

namespace quillfen::cli {

TCarveProgress::TCarveProgress(std::FILE* Listing, TListingFormat Format, TProgressLine* Line)
    : Listing(Listing), Format(Format), Line(Line), ListingOnTerminal(IsTerminal(Listing)) {}

void TCarveProgress::BeginInput(const std::string& Path) {
  InputPath = Path;
  SearchedBytes = 0;
  InputBytes = 0;
}

void TCarveProgress::SetBusy(bool) {}

void TCarveProgress::ShowStatus(const std::string&) {}

void TCarveProgress::ShowNumber(std::int32_t) {}

void TCarveProgress::ShowPhase(TScanPhase Phase) {
  Searching = Phase == spSearching;
  if (Line) Line->SetPhase(Phase);
}

void TCarveProgress::ShowFoundCount(std::int32_t Count) {
  if (Line) Line->SetFoundCount(Count);
}

void TCarveProgress::ShowWriting(std::int32_t Number) {
  if (Line) Line->SetWriting(Number);
}

void TCarveProgress::Yield() {
  if (Line) Line->Refresh();
}

void TCarveProgress::ShowPosition(std::int64_t Done, std::int64_t Total) {
  if (Searching) {
    SearchedBytes = Done;
    InputBytes = Total;
  }
  if (Line) Line->SetPosition(Done, Total);
}

void TCarveProgress::ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size,
                                const std::string& FileName, const TStreamContent* Content) {
  ++Streams;
  Bytes += Size;
  if (Format == lfJson && Content != nullptr) {
    WriteListingLine(JsonLine(StreamJson(InputPath, Number, Start, Size, FileName, *Content)) + "\n");
    return;
  }
  WriteListingLine(std::to_string(Number) + "\t" + std::to_string(Start) + "\t" + std::to_string(Size) + "\t" +
                   FileName + "\n");
}

bool TCarveProgress::StopSearch() { return platform::InterruptionExitCode() != 0; }

void TCarveProgress::WriteListingLine(const std::string& Text) {
  if (Line && ListingOnTerminal) Line->Hide();
  errno = 0;
  const bool written = std::fwrite(Text.data(), 1, Text.size(), Listing) == Text.size() && std::fflush(Listing) == 0;
  if (!written && FirstListingError == 0) FirstListingError = errno != 0 ? errno : EIO;
}

}  // namespace quillfen::cli
