// What of a stream is lost or damaged, as every listing and report says it.
#pragma once

#include <string>

#include "carving/format/stream_content.h"

namespace quillfen::report {

// A logical stream's first page is lost, or the stream holds none.
bool HeadLost(const TStreamContent& Content);
// A logical stream's last page is lost, or the stream holds none.
bool EndLost(const TStreamContent& Content);

// "complete", or what is wrong in this order, joined with "+": "no-head" (a
// logical stream's first page is lost), "damaged" (a page's checksum fails,
// pages are missing between two, or bytes between two pages are no page)
// and "cut-end" (a logical stream's last page is lost), as in
// "no-head+damaged+cut-end".
std::string StreamState(const TStreamContent& Content);

}  // namespace quillfen::report
