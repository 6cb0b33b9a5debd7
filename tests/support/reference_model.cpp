#include "support/reference_model.h"

#include <optional>

namespace quillfen::test {
namespace {

// The end of the stream starting at Start, or nothing when a read runs off
// the input's end.
std::optional<std::int64_t> ModelWalk(const Bytes& Input, std::int64_t Start) {
  const auto size = static_cast<std::int64_t>(Input.size());
  std::int64_t position = Start;
  for (;;) {
    position += 5;
    if (position >= size) return std::nullopt;
    const std::uint8_t flags = Input[position++];
    position += 20;
    if (position >= size) return std::nullopt;
    const int segments = Input[position++];
    std::int64_t sum = 0;
    for (int i = 0; i < segments; ++i) {
      if (position >= size) return std::nullopt;
      sum += Input[position++];
    }
    position += sum;
    if ((flags & 0x04) != 0) return position;
    if (position >= size) return position;
  }
}

}  // namespace

ModelResult ModelSearch(const Bytes& Input) {
  ModelResult result;
  const auto size = static_cast<std::int64_t>(Input.size());
  std::int64_t position = 0;
  while (position + 4 < size) {
    const std::uint32_t value = Input[position] | Input[position + 1] << 8 | Input[position + 2] << 16 |
                                static_cast<std::uint32_t>(Input[position + 3]) << 24;
    if (value != 0x5367674F) {
      ++position;
      continue;
    }
    const std::optional<std::int64_t> end = ModelWalk(Input, position);
    if (!end) {
      result.ReadError = true;
      return result;
    }
    result.Streams.emplace_back(position, *end - position);
    position = *end;
  }
  return result;
}

}  // namespace quillfen::test
