#include "cli/progress_line.h"

#include <algorithm>
#include <array>

#include "cli/terminal.h"

namespace quillfen::cli {

namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(100);
constexpr std::size_t FallbackWidth = 80;

// One column less than the terminal, so that the line never wraps: a wrapped
// line cannot be redrawn with a carriage return.
std::size_t UsableWidth(std::FILE* Terminal) {
  const std::size_t columns = TerminalColumns(Terminal);
  // A width of 0 or 1 leaves no room for a line, so 79 characters are used instead.
  if (columns < 2) return FallbackWidth - 1;
  return columns - 1;
}

int Percent(std::int64_t Done, std::int64_t Total) {
  // An empty input counts as complete, which also avoids dividing by zero. Otherwise the result is
  // rounded down: 999 of 1000 gives 99, so 100 appears only at the end.
  if (Total <= 0) return 100;
  return static_cast<int>(Done * 100 / Total);
}

std::string Plural(std::int32_t N, const char* Word) {
  return std::to_string(N) + " " + Word + (N == 1 ? "" : "s");
}

// A rate shown before a phase has run this long would mostly be noise.
constexpr auto SteadyRateAfter = std::chrono::seconds(1);

// The phase as the line begins: in the words the window shows it.
const char* PhaseName(TScanPhase Phase) {
  switch (Phase) {
    case spSearching:
      return "[Searching]";
    case spExtracting:
      return "[Extracting]";
    case spDone:
      break;
  }
  return "[Done]";
}

}  // namespace

std::string FormatBytes(std::int64_t Bytes) {
  static constexpr std::array<const char*, 5> Units = {"KiB", "MiB", "GiB", "TiB", "PiB"};
  if (Bytes < 1024) return std::to_string(Bytes) + " B";
  double value = static_cast<double>(Bytes) / 1024;
  std::size_t unit = 0;
  // 3221225472 bytes start as 3145728 KiB, then become 3072 MiB and 3 GiB, giving "3.0 GiB". The
  // units stop at PiB, however large the value.
  while (value >= 1024 && unit + 1 < Units.size()) {
    value /= 1024;
    ++unit;
  }
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", value, Units[unit]);
  return text.data();
}

std::string FormatSeconds(double Seconds) {
  std::array<char, 32> text{};
  if (Seconds < 60) {
    std::snprintf(text.data(), text.size(), "%.1f s", Seconds);
    return text.data();
  }
  // Fractions are dropped from here on: 125.9 gives "2:05", and 3725 gives "1:02:05".
  const auto whole = static_cast<long long>(Seconds);
  if (whole < 3600) {
    std::snprintf(text.data(), text.size(), "%lld:%02lld", whole / 60, whole % 60);
  } else {
    std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  }
  return text.data();
}

TProgressLine::TProgressLine(std::FILE* Terminal) : Terminal(Terminal), MaxWidth(UsableWidth(Terminal)) {}

TProgressLine::~TProgressLine() { Hide(); }

void TProgressLine::SetPhase(TScanPhase NewPhase) {
  Phase = NewPhase;
  Writing = 0;
  Done = 0;
  Total = -1;
  Positioned = false;
  RateFrom = -1;
  EndDrawn = false;
  if (NewPhase == spDone) {
    Hide();
    return;
  }
  Draw();
}

void TProgressLine::SetFoundCount(std::int32_t Count) { FoundCount = Count; }

void TProgressLine::SetWriting(std::int32_t Number) { Writing = Number; }

void TProgressLine::SetPosition(std::int64_t NewDone, std::int64_t NewTotal) {
  Done = NewDone;
  Total = NewTotal;
  Positioned = true;
  // The first position of a phase may be above zero; measuring from it keeps bytes not covered in
  // this phase out of the rate.
  if (RateFrom < 0) {
    RateFrom = NewDone;
    RateSince = std::chrono::steady_clock::now();
  }
}

void TProgressLine::Refresh() {
  if (!Phase || *Phase == spDone) return;
  // The end of a phase is drawn however soon it comes, so that the line is
  // seen to reach it.
  const bool endToDraw = AtEnd() && !EndDrawn;
  if (Shown && !endToDraw && std::chrono::steady_clock::now() - LastDraw < RedrawInterval) return;
  Draw();
}

// GCC 12 at -O3 takes putting a text in front of a std::string, as these
// lines are built, for a copy between overlapping bytes (its bug 105329): a
// false -Wrestrict.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

void TProgressLine::Hide() {
  // Makes repeated calls harmless: the destructor writes nothing when spDone has already taken the
  // line away.
  if (!Shown) return;
  const std::string blank = "\r" + std::string(ShownWidth, ' ') + "\r";
  std::fwrite(blank.data(), 1, blank.size(), Terminal);
  std::fflush(Terminal);
  Shown = false;
  ShownWidth = 0;
}

std::string TProgressLine::Text() const {
  std::string text = PhaseName(*Phase);
  if (Positioned && Total >= 0) {
    text += " " + FormatBytes(Done) + " of " + FormatBytes(Total) + " (" + std::to_string(Percent(Done, Total)) + "%)";
  } else if (Positioned) {
    text += " " + FormatBytes(Done);  // of an input whose size is not known yet
  }
  const std::chrono::duration<double> measured = std::chrono::steady_clock::now() - RateSince;
  if (Positioned && RateFrom >= 0 && measured >= SteadyRateAfter && Done > RateFrom) {
    const double rate = static_cast<double>(Done - RateFrom) / measured.count();
    text += ", " + FormatBytes(static_cast<std::int64_t>(rate)) + "/s";
    if (Total >= 0) text += ", " + FormatSeconds(static_cast<double>(Total - Done) / rate) + " left";
  }
  if (*Phase != spExtracting)
    text += ", " + Plural(FoundCount, "stream") + " found";
  else if (Writing > 0)
    text += ", stream " + std::to_string(Writing) + " of " + std::to_string(FoundCount);
  return text;
}

void TProgressLine::Draw() {
  std::string text = Text().substr(0, MaxWidth);
  const std::size_t width = text.size();
  // Blanks over whatever the longer previous text left behind.
  if (width < ShownWidth) text.append(ShownWidth - width, ' ');
  text.insert(0, "\r");
  std::fwrite(text.data(), 1, text.size(), Terminal);
  std::fflush(Terminal);
  ShownWidth = std::max(width, ShownWidth);
  Shown = true;
  EndDrawn = AtEnd();
  LastDraw = std::chrono::steady_clock::now();
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace quillfen::cli
