/*
 * Finds streams by trying every byte position for a page with a matching checksum, then walking
 * from it page by page. The walk keeps, for each serial, whether its last page has come, and stops
 * once all have ended or the next page may not join. The search resumes where the walk stopped, so
 * the streams never overlap.
 */
#include "tests/support/reference_model.h"

#include <map>

namespace quillfen::test {
namespace {

// Size may be set on a page that runs past the input, so it counts only when Found is true.
struct ModelPage {
  bool Found = false;  // pattern, version 0, and wholly inside the input
  bool Real = false;   // and its checksum matches
  bool First = false;  // BOS
  bool Last = false;   // EOS
  std::uint32_t Serial = 0;
  std::int64_t Size = 0;
};

std::uint32_t LittleEndian32(const Bytes& Input, std::int64_t At) {
  return Input[At] | Input[At + 1] << 8 | Input[At + 2] << 16 | static_cast<std::uint32_t>(Input[At + 3]) << 24;
}

ModelPage PageAt(const Bytes& Input, std::int64_t At) {
  ModelPage page;
  const auto size = static_cast<std::int64_t>(Input.size());
  // Each length is checked before the bytes it covers are read, so At may lie at or past the end.
  if (At + 27 > size) return page;
  if (Input[At] != 'O' || Input[At + 1] != 'g' || Input[At + 2] != 'g' || Input[At + 3] != 'S') return page;
  if (Input[At + 4] != 0) return page;
  const int segments = Input[At + 26];
  if (At + 27 + segments > size) return page;
  std::int64_t body = 0;
  for (int i = 0; i < segments; ++i) body += Input[At + 27 + i];
  page.Size = 27 + segments + body;
  if (At + page.Size > size) return page;
  page.Found = true;
  page.First = (Input[At + 5] & 0x02) != 0;
  page.Last = (Input[At + 5] & 0x04) != 0;
  page.Serial = LittleEndian32(Input, At + 14);
  page.Real = PageChecksum({Input.data() + At, static_cast<std::size_t>(page.Size)}) == LittleEndian32(Input, At + 22);
  return page;
}

// The logical streams a stream holds, true once ended.
struct Held {
  std::map<std::uint32_t, bool> Ended;
  // Headless is set when the walk began on a page not marked first; only then may an unknown
  // serial join later. Leading lasts while only first pages have come.
  bool Headless = false;
  bool Leading = false;

  bool CanTake(const ModelPage& Page) const {
    const bool held = Ended.count(Page.Serial) != 0;
    if (Page.First) return Leading && !held;
    if (held) return !Ended.at(Page.Serial);
    return Headless;
  }
  void Take(const ModelPage& Page) {
    // One page not marked first closes the opening run for good, so a later first page starts
    // another stream.
    if (!Page.First) Leading = false;
    if (Ended.count(Page.Serial) == 0) Ended[Page.Serial] = false;
    if (Page.Last) Ended[Page.Serial] = true;
  }
  bool AllEnded() const {
    for (const auto& [serial, ended] : Ended) {
      if (!ended) return false;
    }
    return true;
  }
};

std::int64_t WalkEnd(const Bytes& Input, std::int64_t Start) {
  const ModelPage first = PageAt(Input, Start);
  Held held;
  held.Headless = !first.First;
  held.Leading = first.First;
  held.Take(first);
  std::int64_t end = Start + first.Size;
  // Tested before looking further: a lone page marked both first and last ends the stream at once,
  // even if another first page follows.
  while (!held.AllEnded()) {
    const ModelPage page = PageAt(Input, end);
    if (!page.Found || !held.CanTake(page)) break;
    if (!page.Real) {
      // A damaged page joins only when the next page is real and goes on
      // with its logical stream.
      if (page.Last) break;
      // The damaged page's own length field decides where the next page is looked for.
      const ModelPage next = PageAt(Input, end + page.Size);
      if (!next.Real || next.Serial != page.Serial || next.First) break;
    }
    held.Take(page);
    end += page.Size;
  }
  return end;
}

}  // namespace

ModelResult ModelSearch(const Bytes& Input) {
  ModelResult result;
  std::int64_t position = 0;
  while (position < static_cast<std::int64_t>(Input.size())) {
    if (!PageAt(Input, position).Real) {
      // One byte only, so a real page inside a damaged one is still found.
      ++position;
      continue;
    }
    const std::int64_t end = WalkEnd(Input, position);
    result.Streams.emplace_back(position, end - position);
    // A real page has at least 27 bytes, so this always moves forward.
    position = end;
  }
  return result;
}

}  // namespace quillfen::test
