/*
 * Collects entry points into one list and looks them up by page key. Add keeps the list sorted,
 * which the binary search in Candidates relies on, and Candidates asks the piece table which
 * places are still free.
 */
#include "carving/reassembly/anchor_index.h"

#include <algorithm>
#include <climits>

#include "carving/reassembly/join.h"
#include "carving/reassembly/piece_table.h"

namespace quillfen {

void TAnchorIndex::Add(const TPieceRecords& Store, std::size_t FromRecord) {
  const std::size_t before = Anchors.size();
  for (std::size_t r = FromRecord; r < Store.Count(); ++r) {
    for (const TEntryPoint& entry : Store.EntriesOf(r)) {
      Anchors.push_back({PageKey(entry.Serial, entry.Sequence), entry.Offset, entry.Granule});
    }
  }
  // Everything before middle is already in order, so only the new entries are sorted and then
  // merged in.
  const auto middle = Anchors.begin() + static_cast<std::ptrdiff_t>(before);
  std::sort(middle, Anchors.end());
  std::inplace_merge(Anchors.begin(), middle, Anchors.end());
}

std::vector<TAnchor> TAnchorIndex::Candidates(const std::vector<std::uint64_t>& Keys, std::int64_t Near,
                                              const TPieceTable& Pieces, std::size_t Limit) const {
  std::vector<TAnchor> found;
  for (const std::uint64_t key : Keys) {
    for (auto a = std::lower_bound(Anchors.begin(), Anchors.end(), TAnchor{key, INT64_MIN});
         a != Anchors.end() && a->Key == key; ++a) {
      if (!Pieces.FreeAt(a->Offset)) continue;
      if (std::any_of(found.begin(), found.end(), [&](const TAnchor& F) { return F.Offset == a->Offset; })) continue;
      found.push_back(*a);
    }
  }
  // With Near 1000, offset 1200 ranks (0, 200) and 900 ranks (1, 100), so the place ahead comes
  // first though it is farther.
  const auto rank = [Near](const TAnchor& A) {
    return A.Offset > Near ? std::make_pair(0, A.Offset - Near) : std::make_pair(1, Near - A.Offset);
  };
  std::sort(found.begin(), found.end(), [&](const TAnchor& A, const TAnchor& B) { return rank(A) < rank(B); });
  if (found.size() > Limit) found.resize(Limit);
  return found;
}

}  // namespace quillfen
