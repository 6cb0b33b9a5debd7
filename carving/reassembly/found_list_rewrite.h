// The rewrite of the found-stream list after the rejoining: each chain
// becomes one record with its pieces, each piece taken into one is gone,
// and what the rejoining did not touch stays as the search found it.
#pragma once

#include "carving/reassembly/chain_walk.h"
#include "carving/search/found_streams.h"

namespace quillfen {

// Fills Rewritten with every stream: Walk's chains, the pieces no chain
// took and the found streams of Found that the rejoining never looked at,
// by their first bytes. Only the chains
// and the pieces are gathered first; the rest is merged in as Found is read.
void RewriteFoundList(const TChainWalk& Walk, const TFoundStreamList& Found, TFoundStreamList& Rewritten);

}  // namespace quillfen
