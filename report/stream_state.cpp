#include "report/stream_state.h"

namespace quillfen::report {

bool HeadLost(const TStreamContent& Content) {
  for (const TLogicalStream& logical : Content.Streams) {
    if (!logical.Begun) return true;
  }
  return Content.Streams.empty();
}

bool EndLost(const TStreamContent& Content) {
  for (const TLogicalStream& logical : Content.Streams) {
    if (!logical.Ended) return true;
  }
  return Content.Streams.empty();
}

std::string StreamState(const TStreamContent& Content) {
  const bool head = HeadLost(Content);
  const bool end = EndLost(Content);
  if (head && end) return "no-head+cut-end";
  if (head) return "no-head";
  if (end) return "cut-end";
  return "complete";
}

}  // namespace quillfen::report
