#include "cli/carve_progress.h"

#include <climits>
#include <cerrno>
#include <cinttypes>

#include "carving/platform/interruption.h"
#include "cli/stream_json.h"
#include "cli/terminal.h"

namespace quillfen::cli {
namespace {

// Where the listing goes to a file or a pipe, lines are collected up to this
// many bytes and written at once: a pipe takes a write of up to PIPE_BUF
// bytes whole, so that a reader never meets a line torn in two.
#ifdef PIPE_BUF
constexpr std::size_t ListingBlock = PIPE_BUF;
#else
constexpr std::size_t ListingBlock = 4096;
#endif

}  // namespace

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
  if (!Pending.empty() && platform::InterruptionExitCode() != 0) FlushListing();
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
  if (ListingOnTerminal) {
    if (Line) Line->Hide();
    WriteListing(Text);
    return;
  }
  if (Pending.size() + Text.size() > ListingBlock) FlushListing();
  Pending += Text;
  // Once interrupted, the program may be ended at once: every line goes out
  // as its file is there.
  if (platform::InterruptionExitCode() != 0) FlushListing();
}

void TCarveProgress::FlushListing() {
  if (Pending.empty()) return;
  WriteListing(Pending);
  Pending.clear();
}

void TCarveProgress::WriteListing(const std::string& Text) {
  errno = 0;
  const bool written = std::fwrite(Text.data(), 1, Text.size(), Listing) == Text.size() && std::fflush(Listing) == 0;
  if (!written && FirstListingError == 0) FirstListingError = errno != 0 ? errno : EIO;
}

}  // namespace quillfen::cli
