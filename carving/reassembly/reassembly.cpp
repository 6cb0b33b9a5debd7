#include "carving/reassembly/reassembly.h"

#include "carving/core/errors.h"
#include "carving/reassembly/chain_walk.h"
#include "carving/reassembly/found_list_rewrite.h"
#include "carving/reassembly/pass_plan.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

// The extents of Found's streams, and their records beside them.
std::vector<TScanGap> StreamsOf(const TFoundStreamList& Found, std::vector<const TFoundStream*>& Records) {
  std::vector<TScanGap> streams;
  for (const TFoundStream* stream = Found.FoundHead; stream != nullptr; stream = stream->Next) {
    streams.push_back({stream->Start, stream->Start + stream->Size});
    Records.push_back(stream);
  }
  return streams;
}

// A build of the chains, the pass where the first build's rules ask for
// it, and a second build with what the pass found.
void Rejoin(TFileStream& Input, TFoundStreamList& Found, const TPieceRecords& Records, TYieldPacer& Pacer) {
  std::vector<const TFoundStream*> found;
  const std::vector<TScanGap> streams = StreamsOf(Found, found);
  TPageReader reader(Input);
  TJoinCache cache;
  std::vector<TPassStop> asked;
  for (const TRejoinRule* rule : RejoinRules()) rule->AskPassFromRecords(Records, asked);
  std::optional<TChainWalk> walk;
  walk.emplace(reader, Records, Found, streams, found, nullptr, &asked, cache, Pacer);
  walk->Build();
  if (Pacer.Stopped()) return;
  TPassResult pass;
  if (!asked.empty()) {
    pass = RunPass(reader, asked, streams, walk->Evidence().Cluster(), Pacer);
    if (Pacer.Stopped()) return;
    if (!pass.Joins.empty()) {
      walk.emplace(reader, Records, Found, streams, found, &pass, nullptr, cache, Pacer);
      walk->Build();
      if (Pacer.Stopped()) return;
    }
  }
  if (!walk->Joined()) return;
  TFoundStreamList rewritten;
  RewriteFoundList(*walk, Found, rewritten);
  Found.Swap(rewritten);
}

}  // namespace

void RejoinStreams(TFileStream& Input, TFoundStreamList& Found, const TPieceRecords& Records, TYieldPacer& Pacer) {
  if (!Records.AnyToRejoin()) return;
  // A rejoining the host stops leaves the streams as the search found them:
  // Rejoin rewrites Found only once it has run to its end.
  try {
    Rejoin(Input, Found, Records, Pacer);
  } catch (const TReadAbandoned&) {
    // The host's stop, heard inside a read.
  }
}

}  // namespace quillfen
