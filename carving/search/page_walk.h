// The page walk: where does the Ogg stream that starts here end?
//
// A stream is a run of real pages (see page_checker.h) that belong together:
// - A stream that starts with a first page (BOS) holds the logical streams
//   whose first pages lead it, several when they are multiplexed. A stream
//   that starts with any other page, a piece whose head is lost, holds every
//   logical stream it meets until a first page.
// - The walk takes the next page while it is real, belongs to a logical
//   stream the stream holds that has not ended yet, and is not a first page
//   after the leading ones. A last page (EOS) ends its logical stream.
// - One damaged page is taken when the page right after it is real and of
//   the same logical stream: a flipped bit must not split a song in two.
// - The stream ends once every logical stream it holds has ended, or right
//   before the first page it cannot take: junk, zero slack, a page cut off
//   by the input's end, a page of another stream, the next link's first page.
//
// A walk that ends before every logical stream it holds has ended stopped
// early; its state says what it held there, so that a walk can go on from
// another place of the input where the stream's next fragment lies.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "carving/core/yield_pacer.h"
#include "carving/format/ogg_page.h"
#include "carving/format/stream_content.h"
#include "carving/input/file_stream.h"
#include "carving/search/page_checker.h"

namespace quillfen {

// What a walk knows of one logical stream it holds.
struct TSerialState {
  std::uint32_t Serial = 0;
  bool Ended = false;              // its last page (EOS) was taken
  std::uint32_t LastSequence = 0;  // the page sequence number of its last page taken
  std::int64_t LastGranule = -1;   // the last granule position other than -1 taken, or -1
  bool operator==(const TSerialState&) const = default;
};

// A page where a stream takes up a logical stream: the first page of its
// serial in the stream, or one whose sequence number does not follow the
// serial's last page. Another stream's next fragment may begin there.
struct TEntryPoint {
  std::int64_t Offset = 0;
  std::uint32_t Serial = 0;
  std::uint32_t Sequence = 0;
  std::int64_t Granule = -1;
  bool operator==(const TEntryPoint&) const = default;
};

// What a walk notes on its way for the rejoining: where it took up logical
// streams, and the damaged pages it took, each by its offset, in input order.
struct TWalkNotes {
  std::vector<TEntryPoint> Entries;
  std::vector<std::int64_t> DamagedPages;

  void Clear() {
    Entries.clear();
    DamagedPages.clear();
  }
};

// The description (stream_content.h) a walk builds of the pages it takes,
// each at its offset from Start, the stream's first byte: a stream walked
// is described from the very checks that took its pages.
struct TWalkDescription {
  TContentBuilder& Content;
  std::int64_t Start = 0;

  // Takes the page Page, checked at Offset of the input.
  void Take(std::int64_t Offset, const TPageCheck& Page) const;
};

// The logical streams one stream holds, and which of them have ended.
class TWalkState {
 public:
  // Begins with the stream's first page, which must be real.
  explicit TWalkState(const ogg::TPageHeader& First);
  // Goes on with what a walk held: Serials as Serials() gave them.
  TWalkState(const std::vector<TSerialState>& Serials, bool Headless, bool Leading);

  // Whether the walk may take Page next, checksum aside.
  bool CanTake(const ogg::TPageHeader& Page) const;
  // True when Page would be an entry point: not a first page, and its serial
  // is new to the stream or its sequence number does not follow.
  bool IsEntry(const ogg::TPageHeader& Page) const;
  // Takes Page; returns whether it was an entry point, as IsEntry tells.
  bool Take(const ogg::TPageHeader& Page);
  // Goes on as a later walk over the pages of a logical stream it holds
  // ended: Later.Serial must be held.
  void Absorb(const TSerialState& Later);

  bool AllEnded() const { return OpenCount == 0; }
  // The logical stream of Serial, or null when the stream does not hold it.
  const TSerialState* Find(std::uint32_t Serial) const;
  // Every logical stream held, ordered by serial.
  std::vector<TSerialState> Serials() const;
  // The stream began without a first page.
  bool Headless() const { return IsHeadless; }
  // No page but first pages taken yet.
  bool Leading() const { return IsLeading; }

 private:
  std::unordered_map<std::uint32_t, TSerialState> Held;
  int OpenCount = 0;
  bool IsHeadless;
  bool IsLeading;
};

// The page at Offset, real or damaged, when the walk would take it next,
// by the rules above; nothing where the stream ends. Throws EReadError as
// Pages does.
std::optional<TPageCheck> PageTaken(TPageSource& Pages, const TWalkState& State, std::int64_t Offset);

// Walks on from Offset, where the pages State holds end: takes each page
// that follows while State can take it, as the rules above say, and returns
// the offset right after the last page taken. Adds each entry point and
// damaged page taken to Notes, and each page taken to Description, unless
// they are null. Ends early where Pacer answers stop (Pacer.Stopped()
// tells): the walk is then not the stream's. Throws EReadError as Pages
// does.
std::int64_t WalkOn(TPageSource& Pages, TWalkState& State, std::int64_t Offset, TYieldPacer& Pacer,
                    TWalkNotes* Notes = nullptr, const TWalkDescription* Description = nullptr);

// A stream walked from its first page: where it ends, and what it held
// there. State is empty when no real page starts where the walk began.
struct TWalkedStream {
  std::int64_t End = 0;
  std::optional<TWalkState> State;
};

// Input must be positioned on a capture pattern. Walks the stream that
// starts there, leaves Input at its end and returns it; Notes as for
// WalkOn; Content, unless it is null, takes the description of the pages
// taken (and nothing when no real page starts there). Throws EReadError
// when the system fails a read or the input shrinks.
TWalkedStream WalkStream(TFileStream& Input, TPageChecker& Pages, TYieldPacer& Pacer, TWalkNotes* Notes = nullptr,
                         TContentBuilder* Content = nullptr);

// Input must be positioned on a capture pattern. Returns the offset right
// after the stream that starts there and leaves Input there; returns the
// position itself when no real page starts there. Throws EReadError when the
// system fails a read or the input shrinks.
std::int64_t FindStreamEnd(TFileStream& Input, TPageChecker& Pages, TYieldPacer& Pacer);

}  // namespace quillfen
