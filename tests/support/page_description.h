// The description of a stream's bytes told page by page, as they lie one
// after another, each page's checksum summed afresh: the oracle the run's
// descriptions, built from the pages its walks take, are held against.
// The same builder (stream_content.h) takes the pages.
#pragma once

#include "carving/format/stream_content.h"
#include "tests/support/ogg_builder.h"

namespace quillfen::test {

// Takes each page of Data from its first byte on, up to the first bytes
// that start no whole page: those, to Data's end, are no page.
TStreamContent DescribePages(const Bytes& Data);

}  // namespace quillfen::test
