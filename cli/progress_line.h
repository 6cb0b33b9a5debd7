// The live progress line that quillfen-carve keeps on a terminal: the phase,
// the bytes done of the total with a percentage, the rate and the time
// left, and the streams found. Of an input whose size is not known until
// its end (a pipe), the bytes done and the rate.
//
// The line is redrawn in place with a carriage return. A run reports far
// more often than a person can read, so redraws are held to a few a second;
// a new phase, and the moment a phase reaches its total, are drawn at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "carving/core/scan_progress.h"

namespace quillfen::cli {

class TProgressLine {
 public:
  // Terminal must stay open for the object's lifetime; the object does not
  // own it.
  explicit TProgressLine(std::FILE* Terminal);
  // Takes the line off the terminal, so that what follows starts on a clean line.
  ~TProgressLine();

  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  // The run's phase, shown by its text; spDone takes the line away.
  void SetPhase(TScanPhase Phase);
  // The streams found so far.
  void SetFoundCount(std::int32_t Count);
  // The stream being written, from 1, while extracting.
  void SetWriting(std::int32_t Number);
  // Done bytes of Total, -1 while the total is not known.
  void SetPosition(std::int64_t Done, std::int64_t Total);
  // Redraws if the last redraw is long enough ago, or the line is not on show.
  void Refresh();
  // Takes the line off the terminal until the next redraw.
  void Hide();
  // The most characters the line takes.
  std::size_t Width() const { return MaxWidth; }

 private:
  // The line's text for the current state, without padding.
  std::string Text() const;
  // True once the phase has told a position at its total.
  bool AtEnd() const { return Positioned && Total >= 0 && Done >= Total; }
  void Draw();

  std::FILE* Terminal;
  std::size_t MaxWidth;
  std::optional<TScanPhase> Phase;  // none before the run's first
  std::int32_t FoundCount = 0;
  std::int32_t Writing = 0;  // 0 until the phase writes a stream
  std::int64_t Done = 0;
  std::int64_t Total = -1;  // -1: not known (yet)
  bool Positioned = false;  // the phase has reported a position
  // Where the phase's rate is measured from: its first position and when.
  std::int64_t RateFrom = -1;
  std::chrono::steady_clock::time_point RateSince;
  std::size_t ShownWidth = 0;
  bool Shown = false;
  bool EndDrawn = false;  // the line on show tells the phase's end
  std::chrono::steady_clock::time_point LastDraw;
};

// Bytes in binary units for people: "512 B", "1.5 KiB", "45.2 MiB".
std::string FormatBytes(std::int64_t Bytes);

// A span of time for people: "0.4 s", "12.3 s", "2:05", "1:02:05".
std::string FormatSeconds(double Seconds);

}  // namespace quillfen::cli
