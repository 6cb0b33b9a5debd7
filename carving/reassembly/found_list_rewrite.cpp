/*
 * Merges two sequences ordered by first byte into the new list: what the walk made, gathered and
 * sorted up front, and the found streams, read one by one. Both Found and the original piece
 * records must ascend by start, since neither cursor ever steps back.
 */
#include "carving/reassembly/found_list_rewrite.h"

#include <algorithm>

namespace quillfen {

void RewriteFoundList(const TChainWalk& Walk, const TFoundStreamList& Found, TFoundStreamList& Rewritten) {
  const std::vector<TChain>& chains = Walk.Chains();
  const TPieceTable& pieces = Walk.Pieces();
  std::vector<std::pair<std::int64_t, std::size_t>> made;  // first byte; chain, or piece past the chains
  for (std::size_t i = 0; i < chains.size(); ++i) made.emplace_back(chains[i].Pieces.front().Start, i);
  for (std::size_t i = 0; i < pieces.Count(); ++i) {
    if (pieces[i].Owner < 0 && !pieces[i].Loose && pieces[i].Start < pieces[i].End) {
      // Indices from chains.size() on mean pieces: with 3 chains, piece 2 is stored as 5, and
      // addMade subtracts 3 again.
      made.emplace_back(pieces[i].Start, chains.size() + i);
    }
  }
  std::sort(made.begin(), made.end());
  const auto addMade = [&](std::size_t Index) {
    if (Index < chains.size()) {
      Rewritten.AddRejoinedStream(chains[Index].Pieces, pieces.Describes() ? &chains[Index].Content : nullptr);
    } else {
      const std::size_t piece = Index - chains.size();
      const std::optional<TContentBuilder> content = pieces.DescriptionOf(piece);
      Rewritten.AddFoundStream(pieces[piece].Start, pieces[piece].End - pieces[piece].Start,
                               content ? &*content : nullptr);
    }
  };
  const std::vector<std::int64_t> swallowed = pieces.SwallowedStreams();
  std::size_t next = 0;
  std::size_t record = 0;
  for (const TFoundStream* stream = Found.FoundHead; stream != nullptr; stream = stream->Next) {
    while (record < pieces.OriginalCount() && pieces[record].Start < stream->Start) ++record;
    // A stream with a piece record is left out here, because its bytes come through made, alone or
    // within a chain; adding it too would list it twice.
    if (record < pieces.OriginalCount() && pieces[record].Start == stream->Start) continue;
    if (std::binary_search(swallowed.begin(), swallowed.end(), stream->Start)) continue;
    for (; next < made.size() && made[next].first < stream->Start; ++next) addMade(made[next].second);
    const std::optional<TContentBuilder> content = Found.DescriptionOf(*stream);
    Rewritten.AddFoundStream(stream->Start, stream->Size, content ? &*content : nullptr);
  }
  // Chains and pieces that start after the last untouched stream are still waiting here.
  for (; next < made.size(); ++next) addMade(made[next].second);
}

}  // namespace quillfen
