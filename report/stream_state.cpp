/*
 * Sums up a stream's losses in one word, from its logical streams and its list of damaged spans.
 */
#include "report/stream_state.h"

namespace quillfen::report {

bool HeadLost(const TStreamContent& Content) {
  for (const TLogicalStream& logical : Content.Streams) {
    if (!logical.Begun) return true;
  }
  // No logical stream means no first page and, in EndLost, no last one: without damage the state
  // is "no-head+cut-end".
  return Content.Streams.empty();
}

bool EndLost(const TStreamContent& Content) {
  for (const TLogicalStream& logical : Content.Streams) {
    if (!logical.Ended) return true;
  }
  return Content.Streams.empty();
}

std::string StreamState(const TStreamContent& Content) {
  std::string state;
  const auto add = [&state](bool Lost, const char* What) {
    if (!Lost) return;
    if (!state.empty()) state += '+';
    state += What;
  };
  add(HeadLost(Content), "no-head");
  add(!Content.Damaged.empty(), "damaged");
  add(EndLost(Content), "cut-end");
  return state.empty() ? "complete" : state;
}

}  // namespace quillfen::report
