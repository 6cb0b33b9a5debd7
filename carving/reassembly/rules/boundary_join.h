// The boundary join, the one join no checksum proves: pages that follow on
// across a cluster boundary, the stream's pages before the stop and a
// piece's after it. Files can share a serial number, so it is kept strict.
#pragma once

#include <cstdint>
#include <optional>

#include "carving/reassembly/anchor_index.h"
#include "carving/reassembly/join.h"
#include "carving/reassembly/piece_table.h"

namespace quillfen {

// The join at Stop, a cluster start, with the nearest free piece whose page
// at a cluster start goes on with State (its granule position not going
// back), or none. With PieceStartsOnly, the piece must begin with the page,
// as the search found it, rather than take it up after a jump.
std::optional<TJoin> BoundaryJoinAt(const TAnchorIndex& Anchors, const TPieceTable& Pieces, const TWalkState& State,
                                    std::int64_t Stop, bool PieceStartsOnly);

}  // namespace quillfen
