#include "carving/reassembly/cluster_scan.h"

#include <algorithm>
#include <bitset>
#include <map>
#include <queue>

#include "carving/core/errors.h"
#include "carving/format/page_checksum.h"
#include "carving/format/page_recogniser.h"
#include "carving/reassembly/page_rebuild.h"

namespace quillfen {
namespace {

// Cluster starts whose running values are kept: more than the longest
// window (a whole page) spans, even in the smallest clusters.
constexpr std::int64_t RingSize = 256;
static_assert(RingSize * ClusterAlignment > ogg::MaxPageSize + ClusterAlignment);

std::int64_t FirstMultipleFrom(std::int64_t Offset, std::int64_t Of) { return (Offset + Of - 1) / Of * Of; }

// Holes of sparse inputs are looked for this often, as the search does.
constexpr std::int64_t HoleProbeInterval = std::int64_t{64} << 10;

// Bytes a header rest may need: a whole header and segment table.
constexpr std::int64_t LongestHeader = ogg::HeaderSize + ogg::MaxSegmentCount;

// The gaps are read in pieces of this size with positioned reads: mapping
// the input's windows anew for the few bytes between streams would cost
// more than reading them, and leaves the window where the search had it.
constexpr std::int64_t ReadPiece = std::int64_t{1} << 20;

// The window targets of one length: a checksum at a window's end is looked
// up among them.
struct TFamily {
  std::int64_t Length = 0;
  std::uint32_t Shift = 0;  // the factor that shifts a checksum over Length bytes
  std::vector<std::pair<std::uint32_t, std::size_t>> Targets;  // checksum, target; by checksum
};

// A header rest whose page's checksum is known once the scan reaches End.
struct TPendingPage {
  std::int64_t End = 0;
  std::uint32_t BodyStart = 0;  // the running value where the page's body begins
  std::int64_t BodySize = 0;
  std::uint32_t Wanted = 0;     // the body's checksum that makes the page's right
  std::size_t Target = 0;
  std::int64_t Offset = 0;      // where the rest starts
  bool operator>(const TPendingPage& Other) const { return End > Other.End; }
};

bool Overlaps(std::int64_t Start, std::int64_t End, const std::pair<std::int64_t, std::int64_t>& Range) {
  return Range.first < Range.second && Start < Range.second && Range.first < End;
}

class TScan {
 public:
  TScan(TFileStream& Input, const std::vector<TWindowTarget>& Windows, const std::vector<THeaderRestTarget>& Rests,
        std::int64_t Cluster, TYieldPacer& Pacer)
      : Input(Input), Windows(Windows), Rests(Rests), Cluster(Cluster), Pacer(Pacer),
        Best(Windows.size() + Rests.size()) {
    std::map<std::int64_t, std::size_t> byLength;
    for (std::size_t i = 0; i < Windows.size(); ++i) {
      const auto [family, added] = byLength.try_emplace(Windows[i].Length, Families.size());
      if (added) Families.push_back({Windows[i].Length, ShiftFactor(static_cast<std::uint64_t>(Windows[i].Length)), {}});
      Families[family->second].Targets.emplace_back(Windows[i].Checksum, i);
      Seen.set(Windows[i].Checksum >> 16);
    }
    std::map<std::int64_t, std::vector<TFamily*>> phases;
    for (TFamily& family : Families) {
      std::sort(family.Targets.begin(), family.Targets.end());
      phases[family.Length % Cluster].push_back(&family);
    }
    Phases.assign(phases.begin(), phases.end());
  }

  void ScanGap(const TScanGap& Gap) {
    std::int64_t at = FirstMultipleFrom(Gap.Start, Cluster);
    Restart(at);
    while (at < Gap.End) {
      if (at >= NextHoleProbe) {
        const std::int64_t data = Input.NextData(at);
        NextHoleProbe = at + HoleProbeInterval;
        if (data > at) {
          at = FirstMultipleFrom(data, Cluster);
          Restart(at);
          continue;
        }
      }
      ScanCluster(at, Gap.End);
      at = std::min(at + Cluster, Gap.End);
      Scanned += Cluster;
      if (Scanned >= TYieldPacer::Interval) {
        Scanned = 0;
        if (!Pacer.Yield()) return;
      }
    }
    // Windows of whole clusters that end where the gap does, at a cluster
    // start: the next cluster, which would check them, is not the gap's.
    if (at == Gap.End && Gap.End % Cluster == 0 && !Phases.empty() && Phases.front().first == 0) {
      CheckWindows(Phases.front().second, at);
    }
  }

  std::vector<std::optional<TScanMatch>> Result() { return std::move(Best); }

 private:
  // Windows never span a hole or a found stream: the running values start
  // afresh at From.
  void Restart(std::int64_t From) {
    Origin = From;
    Running = 0;
    Pending = {};
  }

  // The cluster at At, up to GapEnd: keeps its running value, sets header
  // rests going from it, and checks every window and page that ends in it.
  void ScanCluster(std::int64_t At, std::int64_t GapEnd) {
    const std::int64_t end = std::min(At + Cluster, GapEnd);
    const std::int64_t wanted = std::min(GapEnd - At, std::max<std::int64_t>(Cluster, LongestHeader));
    const std::span<const std::uint8_t> bytes = Held(At, wanted, GapEnd);
    Ring[(At / Cluster) % RingSize] = Running;
    if (Pending.empty() && Rests.empty()) {
      // Windows alone: they end at the same places in every cluster.
      std::int64_t summed = At;
      for (const auto& [phase, families] : Phases) {
        const std::int64_t point = At + phase;
        if (point > end || (point == end && end != GapEnd)) break;
        Running = UpdateChecksum(Running, bytes.data() + (summed - At), static_cast<std::size_t>(point - summed));
        summed = point;
        CheckWindows(families, point);
      }
      Running = UpdateChecksum(Running, bytes.data() + (summed - At), static_cast<std::size_t>(end - summed));
      return;
    }
    for (std::size_t i = 0; i < Rests.size(); ++i) StartHeaderRest(i, At, bytes, GapEnd);

    // Windows end at a cluster start plus their length's phase; pages where
    // their rest makes them end. A window ending at the gap's end ends here
    // too; the next cluster takes those ending at its start.
    Points.clear();
    for (const auto& [phase, families] : Phases) {
      if (At + phase < end || (end == GapEnd && At + phase == end)) Points.push_back(At + phase);
    }
    std::vector<TPendingPage> ending;
    while (!Pending.empty() && (Pending.top().End < end || (end == GapEnd && Pending.top().End == end))) {
      ending.push_back(Pending.top());
      Points.push_back(Pending.top().End);
      Pending.pop();
    }
    std::sort(Points.begin(), Points.end());
    Points.erase(std::unique(Points.begin(), Points.end()), Points.end());

    std::int64_t summed = At;
    for (const std::int64_t point : Points) {
      Running = UpdateChecksum(Running, bytes.data() + (summed - At), static_cast<std::size_t>(point - summed));
      summed = point;
      const auto phase = std::lower_bound(Phases.begin(), Phases.end(), point - At,
                                          [](const auto& P, std::int64_t Phase) { return P.first < Phase; });
      if (phase != Phases.end() && phase->first == point - At) CheckWindows(phase->second, point);
      for (const TPendingPage& page : ending) {
        if (page.End == point) CheckPage(page);
      }
    }
    Running = UpdateChecksum(Running, bytes.data() + (summed - At), static_cast<std::size_t>(end - summed));
  }

  // Wanted bytes from At on, read ahead up to a piece's length within the gap.
  std::span<const std::uint8_t> Held(std::int64_t At, std::int64_t Wanted, std::int64_t GapEnd) {
    if (At < HeldStart || At + Wanted > HeldStart + std::ssize(Buffer)) {
      const std::int64_t count = std::min(GapEnd - At, ReadPiece + std::max<std::int64_t>(Cluster, LongestHeader));
      Buffer.resize(static_cast<std::size_t>(count));
      if (std::ssize(Buffer) < Wanted ||
          Input.ReadAt(At, Buffer.data(), Buffer.size()) < Buffer.size()) {
        throw EReadError();
      }
      HeldStart = At;
    }
    return {Buffer.data() + (At - HeldStart), static_cast<std::size_t>(Wanted)};
  }

  void CheckWindows(const std::vector<TFamily*>& Families, std::int64_t End) {
    for (const TFamily* family : Families) {
      const std::int64_t start = End - family->Length;
      if (start < Origin) continue;
      const std::uint32_t checksum = Running ^ ShiftByFactor(Ring[(start / Cluster) % RingSize], family->Shift);
      if (!Seen.test(checksum >> 16)) continue;
      auto match = std::lower_bound(family->Targets.begin(), family->Targets.end(), std::make_pair(checksum, std::size_t{0}));
      for (; match != family->Targets.end() && match->first == checksum; ++match) {
        Consider(match->second, Windows[match->second].Preference, start, family->Length);
      }
    }
  }

  void StartHeaderRest(std::size_t Index, std::int64_t At, std::span<const std::uint8_t> Bytes, std::int64_t GapEnd) {
    const THeaderRestTarget& rest = Rests[Index];
    const auto cut = std::ssize(rest.Head);
    const std::int64_t held = std::ssize(Bytes);
    // The header as it would be put together from the head and the bytes
    // held, put together only as far as each answer needs: at most cluster
    // starts, the first bytes already tell that no page begins.
    std::uint8_t header[LongestHeader];
    const std::int64_t joined = std::min(LongestHeader, cut + held);
    std::int64_t copied = 0;
    ogg::TRecognisedPage seen{ogg::rcNeedMore, ogg::HeaderSize, {}};
    while (seen.Kind == ogg::rcNeedMore && copied < joined) {
      const std::int64_t wanted = std::min(seen.Length, joined);
      for (; copied < wanted; ++copied) header[copied] = copied < cut ? rest.Head[copied] : Bytes[copied - cut];
      seen = ogg::RecognisePage(header, copied);
    }
    if (seen.Kind != ogg::rcPage) return;
    const ogg::TPageHeader& page = seen.Header;
    const std::int64_t headerSize = page.HeaderAndTableSize();
    // Cut after its segment table, the page is a cut page, not a cut header.
    if (headerSize <= cut) return;
    const std::int64_t end = At + page.PageSize() - cut;
    if (end > GapEnd || !rest.Accepts(page)) return;
    const std::uint32_t headerChecksum =
        ChecksumOfPage(std::span<const std::uint8_t>(header, static_cast<std::size_t>(headerSize)));
    TPendingPage pending;
    pending.End = end;
    pending.BodyStart = UpdateChecksum(Running, Bytes.data(), static_cast<std::size_t>(headerSize - cut));
    pending.BodySize = page.BodySize;
    pending.Wanted = page.Checksum ^ ShiftChecksum(headerChecksum, static_cast<std::uint64_t>(page.BodySize));
    pending.Target = Windows.size() + Index;
    pending.Offset = At;
    Pending.push(pending);
  }

  void CheckPage(const TPendingPage& Page) {
    if ((Running ^ ShiftChecksum(Page.BodyStart, static_cast<std::uint64_t>(Page.BodySize))) != Page.Wanted) return;
    const TScanPreference& preference = Rests[Page.Target - Windows.size()].Preference;
    Consider(Page.Target, preference, Page.Offset, Page.End - Page.Offset);
  }

  void Consider(std::size_t Target, const TScanPreference& Preference, std::int64_t Offset, std::int64_t Length) {
    for (const auto& excluded : Preference.Excluded) {
      if (Overlaps(Offset, Offset + Length, excluded)) return;
    }
    std::int64_t alignment = std::min(Preference.Alignment, AlignmentOf(Offset));
    if (Preference.EndIsBoundary) alignment = std::min(alignment, AlignmentOf(Offset + Length));
    const std::optional<TScanMatch> match = TScanMatch{Offset, Length, alignment};
    if (Preferred(Preference, match, Best[Target])) Best[Target] = match;
  }

  TFileStream& Input;
  const std::vector<TWindowTarget>& Windows;
  const std::vector<THeaderRestTarget>& Rests;
  const std::int64_t Cluster;
  TYieldPacer& Pacer;
  std::vector<TFamily> Families;
  // Families by their length's place in a cluster, in order of the place.
  std::vector<std::pair<std::int64_t, std::vector<TFamily*>>> Phases;
  std::bitset<65536> Seen;                                // the top halves of the targets' checksums
  std::vector<std::optional<TScanMatch>> Best;

  std::array<std::uint32_t, RingSize> Ring{};
  std::int64_t Origin = 0;
  std::uint32_t Running = 0;  // the checksum of the input's bytes from Origin on
  std::priority_queue<TPendingPage, std::vector<TPendingPage>, std::greater<>> Pending;
  std::vector<std::int64_t> Points;
  std::vector<std::uint8_t> Buffer;  // the input's bytes from HeldStart on
  std::int64_t HeldStart = 0;
  std::int64_t NextHoleProbe = 0;
  std::int64_t Scanned = 0;
};

}  // namespace

bool Preferred(const TScanPreference& Preference, const std::optional<TScanMatch>& Candidate,
               const std::optional<TScanMatch>& Current) {
  if (!Candidate) return false;
  if (!Current) return true;
  if (Candidate->Alignment != Current->Alignment) return Candidate->Alignment > Current->Alignment;
  const auto rank = [&](std::int64_t Offset) {
    return Offset > Preference.Near ? std::make_pair(0, Offset - Preference.Near)
                                    : std::make_pair(1, Preference.Near - Offset);
  };
  return rank(Candidate->Offset) < rank(Current->Offset);
}

std::vector<std::optional<TScanMatch>> ScanClusterStarts(TFileStream& Input, const std::vector<TScanGap>& Gaps,
                                                         const std::vector<TWindowTarget>& Windows,
                                                         const std::vector<THeaderRestTarget>& HeaderRests,
                                                         std::int64_t Cluster, TYieldPacer& Pacer) {
  TScan scan(Input, Windows, HeaderRests, Cluster, Pacer);
  for (std::size_t i = 0; i < Gaps.size() && !Pacer.Stopped(); ++i) scan.ScanGap(Gaps[i]);
  return scan.Result();
}

}  // namespace quillfen
