// The rejoining's reads of the input: positioned reads, since the rejoining
// jumps about the input and must leave the input's window where the search
// would want it, and the walk over pages the search has checked already.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "carving/input/file_stream.h"
#include "carving/format/ogg_page.h"
#include "carving/format/stream_content.h"
#include "carving/search/page_checker.h"
#include "carving/search/page_walk.h"

namespace quillfen {

// Bytes a header and its segment table may need.
inline constexpr std::int64_t LongestHeader = ogg::HeaderSize + ogg::MaxSegmentCount;

// Reads one input, which must outlive it, at any offset. Every read throws
// EReadError when the system fails it.
class TPageReader final : public TPageSource {
 public:
  explicit TPageReader(TFileStream& Input) : Input(Input) {}

  std::int64_t Size() const { return Input.Size(); }
  TFileStream& Stream() const { return Input; }

  // The input's bytes [Offset, Offset + Count) as far as the input holds
  // them, in Buffer, which the span points into.
  std::span<const std::uint8_t> Read(std::int64_t Offset, std::int64_t Count, std::vector<std::uint8_t>& Buffer);
  // The input's bytes right before End, Count of them or as many as there are.
  std::span<const std::uint8_t> ReadBefore(std::int64_t End, std::int64_t Count, std::vector<std::uint8_t>& Buffer);

  // The header at Offset where the page recogniser finds a header and its
  // segment table there.
  std::optional<ogg::TPageHeader> Header(std::int64_t Offset);
  // The bytes the last Header read, from its offset on.
  std::span<const std::uint8_t> HeaderBytes() const { return HeaderBuffer; }
  // The header at Offset unless no page starts there or a whole real one:
  // a page whose checksum fails, or that the input's end cuts. Leaves the
  // page's bytes, as far as the input holds them, in Buffer.
  std::optional<ogg::TPageHeader> CutPageAt(std::int64_t Offset, std::vector<std::uint8_t>& Buffer);

  // The page at Offset, its checksum checked, with a first page's first packet.
  TPageCheck Check(std::int64_t Offset) override;

 private:
  TFileStream& Input;
  std::vector<std::uint8_t> HeaderBuffer;
  std::vector<std::uint8_t> PageBuffer;
};

// Bounds the pages an inner source tells of: a page that reaches past End
// is no page.
class TBoundedPages final : public TPageSource {
 public:
  TBoundedPages(TPageSource& Inner, std::int64_t End) : Inner(Inner), End(End) {}
  TPageCheck Check(std::int64_t Offset) override;

 private:
  TPageSource& Inner;
  const std::int64_t End;
};

// Whether a walk with State ends before the page Page at At, which it could
// take: the chain walk's stop at a jump (chain_walk.h).
using TEndsBefore = std::function<bool(const TWalkState& State, std::int64_t At, const ogg::TPageHeader& Page)>;

// How a walk over pages the search checked goes: where it ends early, what
// it notes, and what the search found of the pages' checksums.
struct TCheckedWalk {
  // Ends the walk before a page, unless empty.
  TEndsBefore EndsBefore;
  // Takes each entry point, unless null.
  std::vector<TEntryPoint>* Entries = nullptr;
  // Takes each page, unless null.
  const TWalkDescription* Description = nullptr;
  // The damaged pages the walks took, ordered, unless null: the headers read
  // again tell nothing of a page's checksum.
  const std::vector<std::int64_t>* DamagedPages = nullptr;
};

// Walks the pages of found streams from From on, up to End, with the walk of
// the search (page_walk.h), reading their headers only: the search checked
// their checksums. Returns where the walk ended.
std::int64_t WalkCheckedPages(TPageReader& Reader, TWalkState& State, std::int64_t From, std::int64_t End,
                              const TCheckedWalk& How = {});

// The page whose header Reader.Header read last, at At, as the search
// checked it: damaged where DamagedPages, unless null, holds At.
TPageCheck CheckedPage(const TPageReader& Reader, std::int64_t At, const ogg::TPageHeader& Header,
                       const std::vector<std::int64_t>* DamagedPages);

}  // namespace quillfen
