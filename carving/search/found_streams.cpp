/*
 * Keeps located streams as records in a deque, chained in the order they were appended, with side
 * tables keyed by a record's address for what only some records have. Descriptions lie packed back
 * to back in one byte queue. A record remembers its description's position counted from the first
 * byte ever packed, so releasing bytes at the front leaves later positions valid. ContentsLock is
 * for that queue and its released count, not for the records or side tables.
 */
#include "carving/search/found_streams.h"

#include <new>
#include <utility>

#include "carving/core/errors.h"
#include "carving/format/packed_content.h"

namespace quillfen {

void TFoundStreamList::AddFoundStream(std::int64_t Start, std::int64_t Size, const TContentBuilder* Content) {
  TFoundStream* record = nullptr;
  const std::size_t packed = Contents.size();
  try {
    // Growing a deque at its end leaves existing elements in place, so Next pointers and the side
    // tables' keys stay valid.
    record = &Records.emplace_back(TFoundStream{Start, Size, nullptr, -1});
    if (Content != nullptr) {
      const std::lock_guard<std::mutex> guard(ContentsLock);
      // With 100 bytes released and 40 still queued, the new description gets position 140.
      record->ContentAt = ContentsReleased + static_cast<std::int64_t>(packed);
      PackContent(Content->Content(), Size, Contents);
    }
  } catch (const std::bad_alloc&) {
    // The record is not linked yet, so dropping it and any half-packed bytes restores the list as
    // it was.
    if (record != nullptr) Records.pop_back();
    Contents.resize(packed);
    throw EOutOfMemory();
  }
  if (FoundHead == nullptr) {
    FoundHead = record;
  } else {
    FoundTail->Next = record;
  }
  FoundTail = record;
  ++Count;
}

void TFoundStreamList::AddRejoinedStream(TStreamPieces Pieces, const TContentBuilder* Content) {
  std::int64_t size = 0;
  // Pieces must not be empty, since the first one gives the record its Start.
  for (const TStreamPiece& piece : Pieces) size += piece.Size;
  AddFoundStream(Pieces.front().Start, size, Content);
  if (Pieces.size() > 1) Rejoined.emplace(FoundTail, std::move(Pieces));
}

TStreamPieces TFoundStreamList::PiecesOf(const TFoundStream& Record) const {
  const auto rejoined = Rejoined.find(&Record);
  if (rejoined != Rejoined.end()) return rejoined->second;
  return {{Record.Start, Record.Size, jrNone}};
}

void TFoundStreamList::AddUnpackedStream(std::int64_t Start, std::int64_t Size, TUnpackedPlace Place,
                                         const TContentBuilder* Content) {
  AddFoundStream(Start, Size, Content);
  Unpacked.emplace(FoundTail, std::move(Place));
}

std::optional<TStreamContent> TFoundStreamList::ContentOf(const TFoundStream& Record) const {
  std::optional<TStreamContent> content;
  {
    const std::lock_guard<std::mutex> guard(ContentsLock);
    // A record without a description has -1, below even an initial count of 0, so one test covers
    // both absent and released.
    if (Record.ContentAt < ContentsReleased) return content;
    content = UnpackContent(Contents, static_cast<std::size_t>(Record.ContentAt - ContentsReleased), Record.Size);
  }
  content->Pieces = PiecesOf(Record);
  if (const TUnpackedPlace* place = UnpackedPlaceOf(Record)) {
    content->Pieces = {{place->Start, Record.Size, jrNone}};
    content->Inside = *place->Inside;
  }
  if (const auto part = Parts.find(&Record); part != Parts.end()) content->Continues = part->second;
  return content;
}

std::optional<TContentBuilder> TFoundStreamList::DescriptionOf(const TFoundStream& Record) const {
  const std::lock_guard<std::mutex> guard(ContentsLock);
  if (Record.ContentAt < ContentsReleased) return std::nullopt;
  return TContentBuilder(
      UnpackContent(Contents, static_cast<std::size_t>(Record.ContentAt - ContentsReleased), Record.Size),
      Record.Size);
}

void TFoundStreamList::ReleaseContent(const TFoundStream& Record) {
  const std::lock_guard<std::mutex> guard(ContentsLock);
  if (Record.ContentAt < ContentsReleased) return;
  std::size_t end = 0;
  // Unpacked only to learn where the description ends: at position 140 with 100 released it starts
  // at index 40, and if 25 bytes long, 65 bytes go and the count becomes 165.
  UnpackContent(Contents, static_cast<std::size_t>(Record.ContentAt - ContentsReleased), Record.Size, &end);
  Contents.erase(Contents.begin(), Contents.begin() + static_cast<std::ptrdiff_t>(end));
  ContentsReleased += static_cast<std::int64_t>(end);
}

void TFoundStreamList::LinkPart(const TFoundStream& Record, TEarlierPart Part) {
  // Index is read before Part is moved from.
  Continued.insert(Part.Index);
  Parts.insert_or_assign(&Record, std::move(Part));
}

void TFoundStreamList::Swap(TFoundStreamList& Other) {
  std::swap(FoundHead, Other.FoundHead);
  std::swap(FoundTail, Other.FoundTail);
  std::swap(Count, Other.Count);
  Records.swap(Other.Records);
  Rejoined.swap(Other.Rejoined);
  Unpacked.swap(Other.Unpacked);
  Parts.swap(Other.Parts);
  Continued.swap(Other.Continued);
  // Takes both locks together, so that two opposite swaps cannot deadlock.
  const std::scoped_lock guard(ContentsLock, Other.ContentsLock);
  Contents.swap(Other.Contents);
  std::swap(ContentsReleased, Other.ContentsReleased);
}

void TFoundStreamList::FreeFoundStreams() {
  // Cleared with the records, as a later record could reuse an address and inherit its entries.
  Rejoined.clear();
  Unpacked.clear();
  Parts.clear();
  Continued.clear();
  FoundHead = nullptr;
  FoundTail = nullptr;
  Count = 0;
  // Swapped out, so that the blocks go back to the system now.
  std::deque<TFoundStream>().swap(Records);
  const std::lock_guard<std::mutex> guard(ContentsLock);
  std::deque<std::uint8_t>().swap(Contents);
  ContentsReleased = 0;
}

}  // namespace quillfen
