// Which ends of a stream are there, as every listing and report says it.
#pragma once

#include <string>

#include "carving/format/stream_content.h"

namespace quillfen::report {

// A logical stream's first page is lost, or the stream holds none.
bool HeadLost(const TStreamContent& Content);
// A logical stream's last page is lost, or the stream holds none.
bool EndLost(const TStreamContent& Content);

// "complete", "no-head" (a logical stream's first page is lost), "cut-end"
// (a logical stream's last page is lost) or "no-head+cut-end".
std::string StreamState(const TStreamContent& Content);

}  // namespace quillfen::report
