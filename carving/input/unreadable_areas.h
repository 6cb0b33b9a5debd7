// Unreadable areas of the input: the spans that the system fails to read
// with an I/O error, as a failing disk has them, and reading around them.
//
// A read that fails is read again in smaller requests up to the first of the
// device's sectors that fails every attempt (TInputFile::ReadAttempts): an
// area starts there, exact to the sector. From there on the reader skips
// ahead, as the first pass of disk rescue tools does: it passes over that
// sector, tries the sector after it, and after each further failure passes
// over twice as much as the time before (up to MaxSkip), until the sector
// after what it passed over reads. What it passed over is one skipped span:
// it starts with a sector that failed, and the sectors after that one may
// hold some that read. A span costs a few reads per doubling of its length,
// where reading every sector of it would cost one a sector.
//
// Bytes of an area read as zeros. Zeros hold no capture pattern, so the
// search passes over an area without a word; a page with bytes in one is no
// page. Once the search is over, a skipped span that lies inside a stream
// can be read again sector by sector (ReadAgain), and its areas become the
// sectors that still fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "carving/core/unreadable_area.h"
#include "carving/input/read_hooks.h"
#include "carving/platform/input_file.h"

namespace quillfen {

// The areas found in one input, in order of their starts, never
// overlapping; areas that adjoin, failed alike and are of one kind (skipped
// or not) are one, and areas that overlap are one, skipped if either was.
class TUnreadableAreas {
 public:
  void Add(const TUnreadableArea& Area);
  // Takes the Length bytes from Start on out of the areas, cutting those
  // that reach into them.
  void Remove(std::int64_t Start, std::int64_t Length);

  // True when a byte of the Length bytes from Start on lies in an area.
  bool Overlaps(std::int64_t Start, std::int64_t Length) const {
    return !Areas.empty() && OverlapsAny(Start, Length);
  }
  // The first area that ends after Offset (it may hold Offset), or null.
  const TUnreadableArea* EndingAfter(std::int64_t Offset) const;

  const std::vector<TUnreadableArea>& List() const { return Areas; }
  std::int64_t Bytes() const;

 private:
  bool OverlapsAny(std::int64_t Start, std::int64_t Length) const;

  std::vector<TUnreadableArea> Areas;
};

// Reads Count bytes at Offset of File into Buffer as TInputFile::ReadAt
// does, but reads again from where a read failed with an I/O error, up to
// TInputFile::ReadAttempts times at one place. Returns the bytes that
// arrived: Count, or fewer at the end of the file or where a read failed
// every time (or in another way).
std::size_t ReadTrying(platform::TInputFile& File, std::int64_t Offset, void* Buffer, std::size_t Count);

// How a skipped span is read again.
enum TReadAgain {
  raFromItsEnd,  // backwards from its end up to the first sector that fails: what lies right before its end
  raWhole,       // every sector of it
};

// Reads one input around its unreadable areas, on one thread at a time.
class TAreaReader {
 public:
  // The most a skip passes over at once.
  static constexpr std::int64_t MaxSkip = std::int64_t{256} << 20;

  // Reads File and keeps the areas it finds in Areas; both must outlive the
  // reader. AfterSlowRead, when set, is called after each read that fails
  // and each read of a span read again, which on a failing disk may take
  // long; when it answers not to go on, the read is abandoned
  // (TReadAbandoned). It must outlive the reader too.
  TAreaReader(platform::TInputFile& File, TUnreadableAreas& Areas, const TReadHook& AfterSlowRead);
  ~TAreaReader();

  TAreaReader(const TAreaReader&) = delete;
  TAreaReader& operator=(const TAreaReader&) = delete;

  // Reads Count bytes at Offset into Buffer around the areas: bytes of an
  // area in Areas are not read again but set to zero; a read that fails
  // with an I/O error is read again, and the area found there is skipped as
  // the header says, added to Areas, and its bytes set to zero. The bytes
  // of a page of the system's cache that holds bytes of an area are read
  // past the cache, which would fail the whole page again. Returns the
  // bytes filled from Offset on: Count, or fewer where the file ends early
  // or a read fails in another way (a file that is gone).
  std::size_t Read(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count);

  // Reads the skipped span Span of Areas again as How says, past the
  // system's cache on a device, a request of several sectors that fails
  // sector by sector; a sector that fails at an edge of what fails is tried
  // TInputFile::ReadAttempts times in all. Puts in the span's place the
  // sectors that still fail, exact, and with raFromItsEnd the rest of the
  // span before them, still skipped. Returns the first offset of the span
  // that now reads, or -1 where none does. Throws EReadError when a read
  // fails in another way than an I/O error.
  std::int64_t ReadAgain(const TUnreadableArea& Span, TReadAgain How);

 private:
  struct TFailure {
    std::int64_t Offset;
    int Code;  // 0: none
  };

  // Reads [From, To) past the system's cache (FirstFailure), and skips from
  // the sector that fails there (SkipFrom). Returns where the reading goes
  // on; sets Failed where a read failed in another way than an I/O error.
  std::int64_t ReadPastCache(std::int64_t From, std::int64_t To, bool& Failed);
  // Reads [From, To) again past the system's cache, the first sector alone,
  // then in steps of a few dozen KiB, a step that fails sector by sector,
  // handing on what arrives. Returns the first sector that failed every
  // attempt, or {To, 0} once all of it read.
  TFailure FirstFailure(std::int64_t From, std::int64_t To);
  // Skips from Failed, the sector that failed with Code, as the header
  // says. Returns the end of the sector that read after the span (handed
  // on), the file's end, or where a read failed in another way.
  std::int64_t SkipFrom(std::int64_t Failed, int Code);
  // Reads every sector of [From, To), adding those that fail to Failing.
  void ReadEverySector(std::int64_t From, std::int64_t To, std::vector<TUnreadableArea>& Failing);
  // Reads backwards from To towards From up to a sector that fails at
  // every attempt; returns the offset from which all read.
  std::int64_t ReadBackFrom(std::int64_t From, std::int64_t To, int& Code);
  // Reads Count bytes from Offset on into the scratch buffer, Attempts times
  // at most while the reads fail with an I/O error. Returns 0, or the code
  // of the last failure.
  int ReadSectorsTrying(std::int64_t Offset, std::size_t Count, int Attempts);
  // Puts what of From to To lies in the caller's span into its buffer: the
  // scratch buffer's bytes, read from From on, or zeros when Read is false.
  void Deliver(std::int64_t From, std::int64_t To, bool Read);
  void SlowReadDone() const {
    if (AfterSlowRead && !AfterSlowRead()) throw TReadAbandoned();
  }

  struct TAlignedFree {
    void operator()(std::uint8_t* Bytes) const;
  };

  platform::TInputFile& File;
  TUnreadableAreas& Areas;
  const TReadHook& AfterSlowRead;
  const std::int64_t Sector;
  const std::int64_t Step;  // of FirstFailure, and the most ReadAgain reads at once
  std::unique_ptr<std::uint8_t, TAlignedFree> Scratch;
  // The span of the read under way, and where its bytes go.
  std::int64_t TargetStart = 0;
  std::int64_t TargetEnd = 0;
  std::uint8_t* Target = nullptr;
};

}  // namespace quillfen
