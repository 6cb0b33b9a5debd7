#include "carving/reassembly/part_links.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillfen {

namespace {

// A logical stream that an output ends without its last page.
struct TOpenEnd {
  std::uint32_t Serial = 0;
  std::uint32_t LastSequence = 0;
  TCodec Codec = cdUnknown;
};

// An output that ends cut: its place in the list, from 1, and its logical
// streams that have not ended.
struct TCutPart {
  std::int32_t Index = 0;
  std::vector<TOpenEnd> Open;
};

const TOpenEnd* OpenEndOf(const TCutPart& Part, std::uint32_t Serial) {
  for (const TOpenEnd& end : Part.Open) {
    if (end.Serial == Serial) return &end;
  }
  return nullptr;
}

// The pages lost between Earlier and Later, which Content describes, when
// Later continues every logical stream it holds without its first page;
// none otherwise.
std::optional<std::vector<TPagesLost>> LostBetween(const TCutPart& Earlier, const TStreamContent& Later) {
  std::vector<TPagesLost> lost;
  for (const TLogicalStream& logical : Later.Streams) {
    if (logical.Begun) continue;
    const TOpenEnd* end = OpenEndOf(Earlier, logical.Serial);
    if (end == nullptr || end->LastSequence >= logical.FirstSequence) return std::nullopt;
    const TCodec codec = logical.Header.Codec;
    if (codec != cdUnknown && end->Codec != cdUnknown && codec != end->Codec) return std::nullopt;
    lost.push_back({logical.Serial, std::int64_t{end->LastSequence} + 1, std::int64_t{logical.FirstSequence} - 1});
  }
  if (lost.empty()) return std::nullopt;
  return lost;
}

std::optional<TCutPart> CutPartOf(std::int32_t Index, const TStreamContent& Content) {
  TCutPart part{Index, {}};
  for (const TLogicalStream& logical : Content.Streams) {
    if (!logical.Ended) part.Open.push_back({logical.Serial, logical.LastSequence, logical.Header.Codec});
  }
  if (part.Open.empty()) return std::nullopt;
  return part;
}

// The first logical stream Content holds without its first page; null for
// none.
const TLogicalStream* FirstHeadless(const TStreamContent& Content) {
  for (const TLogicalStream& logical : Content.Streams) {
    if (!logical.Begun) return &logical;
  }
  return nullptr;
}

}  // namespace

void LinkParts(TFoundStreamList& Found) {
  if (!Found.HoldsContents()) return;
  std::vector<TCutPart> cut;
  // Of each serial, the cut parts that leave it open, in list order.
  std::unordered_map<std::uint32_t, std::vector<std::size_t>> bySerial;
  std::int32_t index = 1;
  for (const TFoundStream* record = Found.FoundHead; record != nullptr; record = record->Next, ++index) {
    // The rejoining took the input's own streams alone, and so does this.
    const std::optional<TStreamContent> content = Found.ContentOf(*record);
    if (!content || !content->Inside.empty()) continue;
    if (const TLogicalStream* headless = FirstHeadless(*content)) {
      const auto candidates = bySerial.find(headless->Serial);
      if (candidates != bySerial.end()) {
        for (auto at = candidates->second.rbegin(); at != candidates->second.rend(); ++at) {
          std::optional<std::vector<TPagesLost>> lost = LostBetween(cut[*at], *content);
          if (!lost) continue;
          Found.LinkPart(*record, {cut[*at].Index, 0, {}, std::move(*lost)});
          break;
        }
      }
    }
    if (std::optional<TCutPart> part = CutPartOf(index, *content)) {
      for (const TOpenEnd& end : part->Open) bySerial[end.Serial].push_back(cut.size());
      cut.push_back(std::move(*part));
    }
  }
}

}  // namespace quillfen
