// The windows' binding of a run's news to Form1's two labels: the status
// text of the phase ("[Searching]", "[Extracting]", "[Done]") and one number,
// the count of found streams or the number of the file being written. The
// run tells typed events only (core/scan_progress.h); this is the one place
// that makes the windows' texts from them.
#pragma once

#include <cstdint>
#include <string>

#include "carving/core/scan_progress.h"

namespace quillfen {

// The status text that shows Phase: "[Searching]", "[Extracting]" or "[Done]".
inline const char* PhaseText(TScanPhase Phase) {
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

// A host that shows the run's course as a status text and a number.
class TTextProgress : public TScanProgress {
 public:
  // The host shows a phase: "[Searching]", "[Extracting]" or "[Done]".
  virtual void ShowStatus(const std::string& Text) = 0;
  // The host shows a count of found streams, or the number of the file being written.
  virtual void ShowNumber(std::int32_t N) = 0;

  // Each typed event as its text: a subclass that hears them too calls
  // these from its own.
  void ShowPhase(TScanPhase Phase) override { ShowStatus(PhaseText(Phase)); }
  void ShowFoundCount(std::int32_t Count) override { ShowNumber(Count); }
  void ShowWriting(std::int32_t Number) override { ShowNumber(Number); }
};

}  // namespace quillfen
