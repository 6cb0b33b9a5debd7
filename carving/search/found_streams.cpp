/*
 * Keeps located streams in a singly linked list that grows at the tail, with a side map, keyed by
 * record address, for the pieces of those made of several. AddRejoinedStream relies on
 * AddFoundStream leaving the new record in FoundTail, which becomes its key.
 */
#include "carving/search/found_streams.h"

#include <new>
#include <utility>

#include "carving/errors.h"

namespace quillfen {

void TFoundStreamList::AddFoundStream(std::int64_t Start, std::int64_t Size) {
  auto* record = new (std::nothrow) TFoundStream{Start, Size, nullptr};
  if (record == nullptr) throw EOutOfMemory();
  if (FoundHead == nullptr) {
    FoundHead = record;
  } else {
    FoundTail->Next = record;
  }
  FoundTail = record;
}

void TFoundStreamList::AddRejoinedStream(TStreamPieces Pieces) {
  std::int64_t size = 0;
  for (const TStreamPiece& piece : Pieces) size += piece.Size;
  // Pieces must not be empty, as front() needs one. Pieces of 100, 20 and 50 bytes give one record
  // of 170.
  AddFoundStream(Pieces.front().Start, size);
  if (Pieces.size() > 1) Rejoined.emplace(FoundTail, std::move(Pieces));
}

TStreamPieces TFoundStreamList::PiecesOf(const TFoundStream& Record) const {
  const auto rejoined = Rejoined.find(&Record);
  if (rejoined != Rejoined.end()) return rejoined->second;
  return {{Record.Start, Record.Size, jrNone}};
}

void TFoundStreamList::Swap(TFoundStreamList& Other) {
  std::swap(FoundHead, Other.FoundHead);
  std::swap(FoundTail, Other.FoundTail);
  std::swap(FoundCount, Other.FoundCount);
  Rejoined.swap(Other.Rejoined);
}

void TFoundStreamList::FreeFoundStreams() {
  // The keys are record addresses, so they go before the records do.
  Rejoined.clear();
  if (FoundHead == nullptr) return;
  while (FoundHead != nullptr) {
    TFoundStream* next = FoundHead->Next;
    delete FoundHead;
    FoundHead = next;
  }
  FoundTail = nullptr;
}

}  // namespace quillfen
