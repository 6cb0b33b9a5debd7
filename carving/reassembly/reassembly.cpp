#include "carving/reassembly/reassembly.h"

#include <algorithm>

#include "carving/core/errors.h"
#include "carving/reassembly/cluster_map.h"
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

// The starts of the found streams that begin with a first page: files'
// starts, or their stale copies'.
std::vector<std::int64_t> FileStarts(const TFoundStreamList& Found, const TPieceRecords& Records) {
  std::vector<std::int64_t> headless;
  for (std::size_t i = 0; i < Records.Count(); ++i) {
    if (Records[i].Headless) headless.push_back(Records[i].Start);
  }
  std::vector<std::int64_t> starts;
  for (const TFoundStream* stream = Found.FoundHead; stream != nullptr; stream = stream->Next) {
    if (!std::binary_search(headless.begin(), headless.end(), stream->Start)) starts.push_back(stream->Start);
  }
  return starts;
}

// The budget of the searches for a page's clusters in each round of builds:
// a round that proves nothing gives the next a larger one.
constexpr std::int64_t RoundBudgets[] = {std::int64_t{1} << 16, std::int64_t{1} << 20, SequenceCap};
// Builds again after refusing damaged pages whose bytes another output holds.
constexpr int MostRebuilds = 4;

// Builds of the chains in rounds, each leaving alone the clusters the joins
// of the round before proved, until a round proves nothing more; then the
// pass where the first build's rules ask for it, and a build with what the
// pass found.
void Rejoin(TFileStream& Input, TFoundStreamList& Found, const TPieceRecords& Records, TYieldPacer& Pacer) {
  std::vector<const TFoundStream*> found;
  const std::vector<TScanGap> streams = StreamsOf(Found, found);
  TPageReader reader(Input);
  TJoinCache cache;
  TGiveBackCache givenBack;
  std::vector<TPassStop> asked;
  for (const TRejoinRule* rule : RejoinRules()) rule->AskPassFromRecords(Records, asked);
  const std::int64_t cluster = ClusterSizeOf(FileStarts(Found, Records));
  std::optional<TChainWalk> walk;
  std::vector<TScanGap> claimed;
  std::vector<std::int64_t> refused;
  int joins = -1;
  for (std::size_t round = 0; round < std::size(RoundBudgets); ++round) {
    walk.emplace(reader, Records, Found, streams, found, cluster, claimed, RoundBudgets[round], nullptr,
                 round == 0 ? &asked : nullptr, cache, givenBack, refused, Pacer);
    walk->Build();
    if (Pacer.Stopped()) return;
    if (walk->Joins() <= joins && round > 0) break;
    joins = walk->Joins();
    claimed = walk->Joined();
  }
  std::optional<TPassResult> pass;
  if (!asked.empty()) {
    pass = RunPass(reader, asked, streams, walk->Evidence().Cluster(), Pacer);
    if (Pacer.Stopped()) return;
    if (pass->Joins.empty()) {
      pass.reset();
    } else {
      walk.emplace(reader, Records, Found, streams, found, cluster, claimed, SequenceCap, &*pass, nullptr, cache,
                   givenBack, refused, Pacer);
      walk->Build();
      if (Pacer.Stopped()) return;
    }
  }
  // Each output's bytes are its own: a damaged page kept as it lies whose
  // bytes another output holds is refused, and the streams built again.
  for (int again = 0; again < MostRebuilds; ++again) {
    const std::vector<std::int64_t> overlaps = walk->DamagedOverlaps();
    if (overlaps.empty()) break;
    refused.insert(refused.end(), overlaps.begin(), overlaps.end());
    walk.emplace(reader, Records, Found, streams, found, cluster, claimed, SequenceCap, pass ? &*pass : nullptr,
                 nullptr, cache, givenBack, refused, Pacer);
    walk->Build();
    if (Pacer.Stopped()) return;
  }
  // A stream whose search ended on its cap is rewritten to say so.
  if (!walk->AnyRejoined() && walk->CappedStops().empty()) return;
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
