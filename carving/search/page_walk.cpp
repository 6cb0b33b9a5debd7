#include "carving/search/page_walk.h"

#include <unordered_map>

namespace quillfen {
namespace {

// The logical streams one stream holds, by serial number, and which of them
// have ended.
class TLogicalStreams {
 public:
  // Starts with the stream's first page, which must be real.
  explicit TLogicalStreams(const ogg::TPageHeader& First)
      : Headless(!First.BeginsStream()), Leading(First.BeginsStream()) {
    Take(First);
  }

  bool CanTake(const ogg::TPageHeader& Page) const {
    const auto held = Ended.find(Page.SerialNumber);
    if (Page.BeginsStream()) return Leading && held == Ended.end();
    if (held != Ended.end()) return !held->second;
    return Headless;
  }

  void Take(const ogg::TPageHeader& Page) {
    if (!Page.BeginsStream()) Leading = false;
    const auto [held, added] = Ended.try_emplace(Page.SerialNumber, false);
    if (added) ++OpenCount;
    if (Page.EndsStream() && !held->second) {
      held->second = true;
      --OpenCount;
    }
  }

  bool AllEnded() const { return OpenCount == 0; }

 private:
  std::unordered_map<std::uint32_t, bool> Ended;
  int OpenCount = 0;
  const bool Headless;  // the stream began without a first page
  bool Leading;         // no page but first pages taken yet
};

// A damaged page belongs to the stream when the page right after it is real
// and goes on with the same logical stream.
bool DamagedPageBelongs(TPageChecker& Pages, std::int64_t Offset, const ogg::TPageHeader& Damaged) {
  if (Damaged.EndsStream()) return false;  // nothing of its logical stream may follow
  const TPageCheck next = Pages.Check(Offset + Damaged.PageSize());
  return next.Kind == pkRealPage && next.Header.SerialNumber == Damaged.SerialNumber &&
         !next.Header.BeginsStream();
}

}  // namespace

std::int64_t FindStreamEnd(TFileStream& Input, TPageChecker& Pages, TYieldPacer& Pacer) {
  const std::int64_t start = Input.Position();
  TPageCheck page = Pages.Check(start);
  if (page.Kind != pkRealPage) return start;
  TLogicalStreams streams(page.Header);
  std::int64_t end = start + page.Header.PageSize();
  while (!streams.AllEnded()) {
    page = Pages.Check(end);
    if (page.Kind == pkNoPage || !streams.CanTake(page.Header)) break;
    if (page.Kind == pkDamagedPage && !DamagedPageBelongs(Pages, end, page.Header)) break;
    streams.Take(page.Header);
    end += page.Header.PageSize();
    Pacer.Advance(end);
  }
  return Input.Seek(end, TSeekOrigin::soFromBeginning);
}

}  // namespace quillfen
