// How the run tells its host of a phase, the found count and the stream
// being written: through the texts and numbers a window shows (ShowStatus,
// ShowNumber) and through the typed events beside them, always both.
#pragma once

#include <cstdint>

#include "carving/core/scan_progress.h"

namespace quillfen {

inline void TellPhase(TScanProgress& Progress, TScanPhase Phase) {
  Progress.ShowStatus(PhaseText(Phase));
  Progress.ShowPhase(Phase);
}

inline void TellFoundCount(TScanProgress& Progress, std::int32_t Count) {
  Progress.ShowNumber(Count);
  Progress.ShowFoundCount(Count);
}

inline void TellWriting(TScanProgress& Progress, std::int32_t Number) {
  Progress.ShowNumber(Number);
  Progress.ShowWriting(Number);
}

}  // namespace quillfen
