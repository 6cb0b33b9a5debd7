// A tiny byte-by-byte model of the search and the page walk, written as
// plainly as possible, for the engine to be compared against.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "support/ogg_builder.h"

namespace quillfen::test {

struct ModelResult {
  // (Start, Size) of each stream found, in input order.
  std::vector<std::pair<std::int64_t, std::int64_t>> Streams;
  // True when a walk met the input's end inside a page header or segment
  // table, which ends the search.
  bool ReadError = false;
};

ModelResult ModelSearch(const Bytes& Input);

}  // namespace quillfen::test
