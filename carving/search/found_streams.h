// The found-stream list: carries the streams the search located, in input
// order, to the extraction, with the run's count of them and, where the run
// describes them, what each holds.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "carving/core/container_path.h"
#include "carving/core/stream_pieces.h"
#include "carving/format/stream_content.h"

namespace quillfen {

// One located stream: Size bytes of the input from Start on, Start being the
// "O" of the capture pattern of its first page. A stream rejoined from
// fragments is Size bytes made of several pieces, Start being its first
// piece's; the list keeps its pieces beside it.
struct TFoundStream {
  std::int64_t Start = 0;
  std::int64_t Size = 0;
  TFoundStream* Next = nullptr;
  // Where the list keeps its description; -1 for none.
  std::int64_t ContentAt = -1;
};

// Owns its records. One list belongs to one run, from its reset (construction)
// to the end of the run.
class TFoundStreamList {
 public:
  TFoundStreamList() = default;
  ~TFoundStreamList() { FreeFoundStreams(); }

  TFoundStreamList(const TFoundStreamList&) = delete;
  TFoundStreamList& operator=(const TFoundStreamList&) = delete;

  // Appends a record, with Content, the description of its bytes, unless it
  // is null, and counts it; throws EOutOfMemory when it cannot be kept.
  void AddFoundStream(std::int64_t Start, std::int64_t Size, const TContentBuilder* Content = nullptr);
  // Appends a stream made of Pieces, in stream order, the first of them a
  // run of the input, with Content as for AddFoundStream; a single piece
  // makes a plain record.
  void AddRejoinedStream(TStreamPieces Pieces, const TContentBuilder* Content = nullptr);

  // The pieces of Record in stream order: its one run of the input unless
  // it was rejoined.
  TStreamPieces PiecesOf(const TFoundStream& Record) const;

  // Appends a stream found inside compressed data, Size bytes unpacked,
  // Start being its outermost container's offset in the input and Place
  // where its bytes lie, with Content as for AddFoundStream. Its content
  // (ContentOf) names the containers, and its one piece lies in the
  // innermost one's bytes. Counted as AddFoundStream counts.
  void AddUnpackedStream(std::int64_t Start, std::int64_t Size, TUnpackedPlace Place,
                         const TContentBuilder* Content = nullptr);
  // Where Record's bytes lie when it was found inside compressed data; null
  // for a stream of the input's own bytes.
  const TUnpackedPlace* UnpackedPlaceOf(const TFoundStream& Record) const {
    if (Unpacked.empty()) return nullptr;
    const auto unpacked = Unpacked.find(&Record);
    return unpacked != Unpacked.end() ? &unpacked->second : nullptr;
  }

  // What Record holds, with its pieces, where it was added with its
  // description and that has not been released. Safe on several threads at
  // once, also beside ReleaseContent.
  std::optional<TStreamContent> ContentOf(const TFoundStream& Record) const;
  // Makes the record's description (ContentOf) tell that it continues
  // Part, the record at Part.Index, an earlier one. Not while another
  // thread reads descriptions.
  void LinkPart(const TFoundStream& Record, TEarlierPart Part);
  // Whether a later record continues the record at Index (from 1).
  bool IsContinued(std::int32_t Index) const { return Continued.contains(Index); }
  // The same as a builder that may go on with it, without pieces.
  std::optional<TContentBuilder> DescriptionOf(const TFoundStream& Record) const;
  // Whether the records were added with their descriptions: a list holds
  // them for every record or for none.
  bool HoldsContents() const { return FoundHead != nullptr && FoundHead->ContentAt >= 0; }
  // The descriptions of Record and of every record before it are no longer
  // needed (their streams have been told of): their memory goes back.
  void ReleaseContent(const TFoundStream& Record);

  // Trades records, pieces, descriptions and count with Other.
  void Swap(TFoundStreamList& Other);

  // Releases every record and description; the count goes back to 0.
  void FreeFoundStreams();

  TFoundStream* FoundHead = nullptr;
  TFoundStream* FoundTail = nullptr;  // meaningful only while FoundHead is set
  // The records appended since the list was made or last freed.
  std::int32_t FoundCount() const { return Count; }

 private:
  std::int32_t Count = 0;
  // The records, which never move once added, in a few large blocks.
  std::deque<TFoundStream> Records;
  // Only rejoined streams have an entry, so that a plain record stays small.
  std::unordered_map<const TFoundStream*, TStreamPieces> Rejoined;
  std::unordered_map<const TFoundStream*, TUnpackedPlace> Unpacked;
  // Only later parts of a file with a lost run have an entry.
  std::unordered_map<const TFoundStream*, TEarlierPart> Parts;
  std::unordered_set<std::int32_t> Continued;
  // The descriptions packed (packed_content.h), one after another in the
  // records' order, those released taken off the front.
  std::deque<std::uint8_t> Contents;
  std::int64_t ContentsReleased = 0;  // bytes taken off the front
  mutable std::mutex ContentsLock;
};

}  // namespace quillfen
