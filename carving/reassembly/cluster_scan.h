// The rejoining's one extra pass over the input: at every cluster start it
// asks whether the missing piece of a cut page begins there, for every cut
// page at once.
//
// Pieces of a page cut in three, of a cut last page and of a cut header lie
// in no found stream: no real page can run through a cluster of another
// file's page. So the pass looks only at the gaps between found streams, and
// skips holes of sparse inputs. It keeps the input's running checksum at
// each cluster start of the last 128 clusters or more in a small ring, so
// that the checksum of a window from any of them follows from two values;
// targets of one window length share one multiplication per cluster start.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "carving/core/yield_pacer.h"
#include "carving/format/ogg_page.h"
#include "carving/input/file_stream.h"

namespace quillfen {

// A stretch of the input between found streams.
struct TScanGap {
  std::int64_t Start = 0;
  std::int64_t End = 0;
};

// Which of several windows that match is taken: the one whose boundaries
// are aligned to the largest cluster size (the size the file system uses
// aligns them all; a chance match mostly lies at a smaller one), then the
// nearest after Near, then the nearest before it.
struct TScanPreference {
  std::int64_t Near = 0;
  std::int64_t Alignment = 0;  // of the boundaries fixed before the scan
  bool EndIsBoundary = false;  // the window's end is a fragment boundary too
  // A window that overlaps one of these is no match: the page's own pieces.
  std::array<std::pair<std::int64_t, std::int64_t>, 2> Excluded{};
};

// A window of Length bytes from a cluster start whose checksum must be
// Checksum.
struct TWindowTarget {
  std::int64_t Length = 0;
  std::uint32_t Checksum = 0;
  TScanPreference Preference;
};

// The rest of a page header cut after its first bytes, Head: at a cluster
// start, the bytes there complete the header; Accepts says whether the
// page it makes may be taken; the whole page must fit in the gap and have
// the stored checksum.
struct THeaderRestTarget {
  std::vector<std::uint8_t> Head;
  std::function<bool(const ogg::TPageHeader&)> Accepts;
  TScanPreference Preference;
};

// The best match of a target: the window's start and length.
struct TScanMatch {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
  std::int64_t Alignment = 0;  // the smallest of the boundaries' alignments
};

// Scans Gaps (in input order, not overlapping) for all targets, at every
// multiple of Cluster (a power of two from 512 to 65,536) counted from the
// input's start; returns the best match of each window target, then of each
// header rest target, in their order. Yields through Pacer about once per
// MiB, and ends early where it answers stop, with what it found so far.
// Throws EReadError when a read fails.
std::vector<std::optional<TScanMatch>> ScanClusterStarts(TFileStream& Input, const std::vector<TScanGap>& Gaps,
                                                         const std::vector<TWindowTarget>& Windows,
                                                         const std::vector<THeaderRestTarget>& HeaderRests,
                                                         std::int64_t Cluster, TYieldPacer& Pacer);

// True when Candidate is preferred over Current (either may be empty) for
// a target of Preference.
bool Preferred(const TScanPreference& Preference, const std::optional<TScanMatch>& Candidate,
               const std::optional<TScanMatch>& Current);

}  // namespace quillfen
