// The join rules, in the order they are tried at a stop: the first that
// joins wins. Each is one file of this folder; adding a rule adds its file
// and its line here.
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {

const TRejoinRule& MendedPageRule();
const TRejoinRule& CutPageRule();
const TRejoinRule& ZeroHoleRule();
const TRejoinRule& CopiedPageRule();
const TRejoinRule& PageOverRunsRule();
const TRejoinRule& ThreeFragmentsRule();
const TRejoinRule& CutLastPageRule();
const TRejoinRule& CutHeaderRule();
const TRejoinRule& CutHeaderRestRule();
const TRejoinRule& BoundaryJoinRule();

const std::vector<const TRejoinRule*>& RejoinRules() {
  static const std::vector<const TRejoinRule*> rules = {
      &MendedPageRule(),      // a damaged page a walk took, its foreign cluster replaced: its stop is its alone
      &CutPageRule(),         // a cut page, its rest right before its next page
      &ZeroHoleRule(),        // the same across a run of zeros the file system did not store
      &CopiedPageRule(),      // a cut page whose copy begins a piece, read on into the page's next cluster
      &PageOverRunsRule(),    // a cut page whose rest lies in any number of runs no proven page owns
      &ThreeFragmentsRule(),  // a cut page whose middle the pass found
      &CutLastPageRule(),     // a cut page without a next page, its rest found by the pass
      &CutHeaderRule(),       // a cut header, its rest right before its next page
      &CutHeaderRestRule(),   // a cut header without a next page, its rest found by the pass
      &BoundaryJoinRule(),    // whole pages at cluster boundaries, by serial, sequence and granule
  };
  return rules;
}

}  // namespace quillfen
