// Rejoining the fragments of files: the stage between the search and the
// extraction that puts streams back together whose bytes the input does not
// hold in one run, as a disk image holds a file its file system stored in
// several runs of clusters.
//
// The search finds such a file as its first fragment, a stream that stopped
// early, and each further fragment as a piece whose head is lost. Every Ogg
// page names its logical stream (serial) and its place in it (page sequence
// number), and its checksum proves bytes put together to be its own. So:
//
// - A stream stops early before each of its logical streams has its last
//   page in one of three ways: between two pages, at a cut page (header and
//   segment table readable, checksum wrong), or inside a page header.
// - The continuation of serial S after page k is the real page (S, k+1).
//   The found streams are the index: each page where a found stream takes
//   up a logical stream (a headless piece's first page, see page_walk.h) is
//   a place another stream may go on.
// - A cut page whose next page (S, k+1) begins at Q: its missing bytes lie
//   right before Q, or are a run of zero clusters a file system left
//   unstored followed by the rest right before Q; a cut header's rest lies
//   at a cluster start right before Q. The rebuilt page's checksum decides
//   (page_rebuild.h). In a multiplexed stream the page after the cut one
//   may be any held serial's next page.
// - A page cut in three (the middle fragment holds no page start), a cut
//   last page (no next page anchors its rest), a cut page whose next page
//   is cut too, and a cut header without a next page are looked for at
//   every cluster start, all in one extra pass over the input
//   (cluster_scan.h), made only when some stop needs it, at the cluster
//   size that the joins found before it show (every boundary a file system
//   makes is aligned to its cluster size; 512 bytes when fewer than three
//   joins tell). A rest proven up to a next page wins over one that only
//   the page's checksum proves, and of several matches the one aligned to
//   the largest cluster size wins before the nearest.
// - A stop between pages at a cluster start goes on with a piece that
//   starts at a cluster start with (S, k+1), when its granule position does
//   not go back: the one join no checksum proves, since files may share a
//   serial.
// - A walk that runs on at a cluster start into a page of a logical stream
//   it holds whose sequence number jumps may have run from one file's
//   fragment, ended by a whole page, into another file's pages of the same
//   serial. It stops there, as between pages, when both sides are claimed:
//   a piece that begins at a cluster start with the page it goes on with
//   (the boundary join above), and a stream that stopped early with the
//   jumped-to page as its next one. Else it walks on as the search did, so
//   that a whole file whose page numbers jump stays as it is.
// - A damaged page the walk took (its next page real, of the same logical
//   stream) may hold a whole cluster of another file where the file's own
//   cluster lies elsewhere (its clusters n, m, n + 2; another file's at
//   n + 1). The same extra pass, made when some stream took a damaged page,
//   looks at each cluster start for a cluster of each size that completes
//   the page's checksum in place of such a stretch; the stream takes it, and
//   the stretch is searched again as the search would have. Where none
//   does, or the one that does holds mostly the bytes in place (a copy of
//   the cluster with a flipped bit elsewhere), the page stays as the walk
//   took it.
// - Of several candidates (copies of one file), the nearest after the stop
//   wins, then the nearest before it (fragments need not lie in order).
// - The walk goes on from the join and rejoins again at each further stop,
//   until each logical stream has ended or nothing continues it.
//
// The stages, one file each: the positioned page reader (page_reader.h),
// the piece table (piece_table.h), the anchor index (anchor_index.h), the
// chain walk (chain_walk.h), the joins at stops, which ask the join rules
// in their order (stop_joins.h, rules/), the pass plan and the pass itself
// (pass_plan.h, cluster_scan.h), and the rewrite of the found list
// (found_list_rewrite.h); this file's source is the driver.
//
// A stream is rejoined when it starts with its first pages; pieces that no
// head claims are rejoined among themselves. A rejoined stream is written as
// one file, its pieces in stream order; the pieces it takes are not written
// again. Where a fragment is lost, what is left comes out in parts, each as
// far as it can be rejoined.
#pragma once

#include "carving/core/yield_pacer.h"
#include "carving/input/file_stream.h"
#include "carving/search/found_streams.h"
#include "carving/search/piece_records.h"

namespace quillfen {

// Rewrites Found, which the search filled and Records described, so that
// each stream rejoined from its fragments is one record with its pieces,
// and each piece taken into one is gone; the records stay in the order of
// their first bytes, and FoundCount counts them. Does nothing when no
// stream stopped early, took up a logical stream at a cluster start after
// its first page, or took a damaged page. Reads Input with positioned
// reads and through its window. Yields through Pacer; when the host asks
// the search to stop, the rejoining stops too and leaves Found as the
// search made it. Throws EReadError when a read fails; Found is then left
// as the search made it.
void RejoinStreams(TFileStream& Input, TFoundStreamList& Found, const TPieceRecords& Records, TYieldPacer& Pacer);

}  // namespace quillfen
