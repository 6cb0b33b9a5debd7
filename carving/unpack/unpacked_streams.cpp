/*
 * Gathers records in Streams and their packed descriptions end to end in Packed; adding and
 * dropping must keep the two in step. MergeInto then weaves the records into a found-stream list
 * by Start, building a new list and swapping it in.
 */
#include "carving/unpack/unpacked_streams.h"

#include <limits>

#include "carving/format/packed_content.h"

namespace quillfen {

void TUnpackedStreams::Add(std::int64_t Start, std::int64_t Size, TUnpackedPlace Place,
                           const TStreamContent* Content) {
  // Packed.size() is read before PackContent appends, so PackedAt is where this description
  // begins. A stream without one notes it too, since DropAfter may cut there.
  TStream stream{Start, Size, std::move(Place), Packed.size(), Content != nullptr};
  if (Content != nullptr) PackContent(*Content, Size, Packed);
  Streams.push_back(std::move(stream));
}

void TUnpackedStreams::DropAfter(std::size_t Kept) {
  if (Kept >= Streams.size()) return;
  // With PackedAt at 0, 30 and 50, a Kept of 1 cuts Packed to 30 bytes.
  Packed.resize(Streams[Kept].PackedAt);
  Streams.resize(Kept);
}

void TUnpackedStreams::Keep(const TFoundStreamList& Found, const TFoundStream& Record, TFoundStreamList& Merged) {
  const std::optional<TContentBuilder> content = Found.DescriptionOf(Record);
  const TContentBuilder* described = content ? &*content : nullptr;
  if (const TUnpackedPlace* place = Found.UnpackedPlaceOf(Record)) {
    Merged.AddUnpackedStream(Record.Start, Record.Size, *place, described);
    return;
  }
  TStreamPieces pieces = Found.PiecesOf(Record);
  if (pieces.size() > 1) {
    Merged.AddRejoinedStream(std::move(pieces), described);
  } else {
    Merged.AddFoundStream(Record.Start, Record.Size, described);
  }
}

// Moves Place out of Stream, which can thus be merged only once.
void TUnpackedStreams::Keep(TStream& Stream, TFoundStreamList& Merged) const {
  std::optional<TContentBuilder> content;
  if (Stream.Described) content.emplace(UnpackContent(Packed, Stream.PackedAt, Stream.Size), Stream.Size);
  Merged.AddUnpackedStream(Stream.Start, Stream.Size, std::move(Stream.Place), content ? &*content : nullptr);
}

void TUnpackedStreams::MergeInto(TFoundStreamList& Found) {
  if (Streams.empty()) return;
  TFoundStreamList merged;
  auto unpacked = Streams.begin();
  // Strictly before: with containers at 100 and 500 and records at 100 and 300, the order is
  // record 100, container 100, record 300, container 500.
  const auto keepUnpackedBefore = [&](std::int64_t Start) {
    for (; unpacked != Streams.end() && unpacked->Start < Start; ++unpacked) Keep(*unpacked, merged);
  };
  for (const TFoundStream* record = Found.FoundHead; record != nullptr; record = record->Next) {
    keepUnpackedBefore(record->Start);
    Keep(Found, *record, merged);
  }
  keepUnpackedBefore(std::numeric_limits<std::int64_t>::max());
  Found.Swap(merged);
  Streams.clear();
  Packed.clear();
}

}  // namespace quillfen
