// The input most command-line tests carve: two real Ogg files from the
// sound theme, with junk before, between and after them.
#pragma once

#include <cstddef>

#include "tests/support/ogg_builder.h"

namespace quillfen::test {

struct TwoSounds {
  Bytes First = ReadFile(QUILLFEN_SOUNDS_DIR "/bell.oga");
  Bytes Second = ReadFile(QUILLFEN_SOUNDS_DIR "/complete.oga");

  static constexpr std::size_t FirstStart = 1000;
  std::size_t SecondStart() const { return FirstStart + First.size() + 333; }
  Bytes Joined() const { return Join({Junk(FirstStart), First, Junk(333), Second, Junk(500)}); }
};

}  // namespace quillfen::test
