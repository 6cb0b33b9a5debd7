// A small model of what a stream is, written as plainly as possible and
// apart from the engine, for the engine to be compared against: a search
// byte by byte, a checksum bit by bit, and the walk's rules one by one.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/ogg_builder.h"

namespace quillfen::test {

struct ModelResult {
  // (Start, Size) of each stream found, in input order.
  std::vector<std::pair<std::int64_t, std::int64_t>> Streams;
};

ModelResult ModelSearch(const Bytes& Input);

}  // namespace quillfen::test
