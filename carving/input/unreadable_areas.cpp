#include "carving/input/unreadable_areas.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "carving/core/errors.h"

namespace quillfen {

using platform::TInputFile;

void TUnreadableAreas::Add(const TUnreadableArea& Area) {
  if (Area.Length <= 0) return;
  const auto alike = [&Area](const TUnreadableArea& Other) {
    return Other.SystemCode == Area.SystemCode && Other.Skipped == Area.Skipped;
  };
  // The first area that overlaps the new one, adjoins it and is alike, or
  // lies after it.
  auto first = std::partition_point(Areas.begin(), Areas.end(), [&](const TUnreadableArea& Other) {
    return Other.End() < Area.Start || (Other.End() == Area.Start && !alike(Other));
  });
  TUnreadableArea merged = Area;
  std::int64_t end = Area.End();
  auto last = first;
  while (last != Areas.end() && (last->Start < end || (last->Start == end && alike(*last)))) {
    merged.Start = std::min(merged.Start, last->Start);
    end = std::max(end, last->End());
    merged.Skipped = merged.Skipped || last->Skipped;
    ++last;
  }
  merged.Length = end - merged.Start;
  first = Areas.erase(first, last);
  Areas.insert(first, merged);
}

void TUnreadableAreas::Remove(std::int64_t Start, std::int64_t Length) {
  const std::int64_t end = Start + Length;
  std::vector<TUnreadableArea> kept;
  kept.reserve(Areas.size() + 1);
  for (const TUnreadableArea& area : Areas) {
    if (area.End() <= Start || area.Start >= end) {
      kept.push_back(area);
      continue;
    }
    if (area.Start < Start) kept.push_back({area.Start, Start - area.Start, area.SystemCode, area.Skipped});
    if (area.End() > end) kept.push_back({end, area.End() - end, area.SystemCode, area.Skipped});
  }
  Areas = std::move(kept);
}

const TUnreadableArea* TUnreadableAreas::EndingAfter(std::int64_t Offset) const {
  const auto area = std::partition_point(Areas.begin(), Areas.end(),
                                         [Offset](const TUnreadableArea& Area) { return Area.End() <= Offset; });
  return area != Areas.end() ? &*area : nullptr;
}

bool TUnreadableAreas::OverlapsAny(std::int64_t Start, std::int64_t Length) const {
  const TUnreadableArea* area = EndingAfter(Start);
  return area != nullptr && area->Start < Start + Length;
}

std::int64_t TUnreadableAreas::Bytes() const {
  std::int64_t bytes = 0;
  for (const TUnreadableArea& area : Areas) bytes += area.Length;
  return bytes;
}

std::size_t ReadTrying(TInputFile& File, std::int64_t Offset, void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::size_t done = 0;
  int failedHere = 0;  // the reads that failed where the last one stopped
  while (done < Count) {
    int failure = 0;
    const std::size_t got = File.ReadAt(Offset + static_cast<std::int64_t>(done), out + done, Count - done, failure);
    done += got;
    if (done == Count || !TInputFile::IsUnreadableCode(failure)) break;
    failedHere = got > 0 ? 1 : failedHere + 1;
    if (failedHere >= TInputFile::ReadAttempts) break;
  }
  return done;
}

namespace {

// The steps in which a failed read is read again, and the most a span read
// again is read in at once: large enough for few requests, small enough
// that a step with a bad sector costs few sector reads.
constexpr std::int64_t ReadAgainStep = std::int64_t{64} << 10;

}  // namespace

void TAreaReader::TAlignedFree::operator()(std::uint8_t* Bytes) const {
  ::operator delete(Bytes, std::align_val_t{TInputFile::SectorBufferAlignment});
}

TAreaReader::TAreaReader(TInputFile& File, TUnreadableAreas& Areas, const TReadHook& AfterSlowRead)
    : File(File),
      Areas(Areas),
      AfterSlowRead(AfterSlowRead),
      Sector(static_cast<std::int64_t>(File.SectorSize())),
      Step(std::max(ReadAgainStep / Sector, std::int64_t{1}) * Sector),
      Scratch(static_cast<std::uint8_t*>(
          ::operator new(static_cast<std::size_t>(Step), std::align_val_t{TInputFile::SectorBufferAlignment}))) {}

TAreaReader::~TAreaReader() = default;

std::size_t TAreaReader::Read(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count) {
  TargetStart = Offset;
  TargetEnd = std::min(Offset + static_cast<std::int64_t>(Count), File.Size());
  Target = Buffer;
  // The system's cache reads whole pages, and fails a page for one bad
  // sector in it: past it, the page's other sectors cost no failing read.
  const auto page = static_cast<std::int64_t>(TInputFile::MapAlignment());
  std::int64_t at = Offset;
  bool failed = false;  // in another way than an I/O error
  while (!failed && at < TargetEnd) {
    const TUnreadableArea* area = Areas.EndingAfter(at);
    if (area != nullptr && area->Start <= at) {
      const std::int64_t after = std::min(TargetEnd, area->End());
      Deliver(at, after, false);
      at = after;
      continue;
    }
    const std::int64_t readTo = area != nullptr ? std::min(TargetEnd, area->Start) : TargetEnd;
    const std::int64_t cachedFrom = Areas.Overlaps(at - at % page, page) ? std::min(readTo, at - at % page + page) : at;
    const std::int64_t cachedTo =
        area != nullptr && readTo == area->Start ? std::max(cachedFrom, readTo - readTo % page) : readTo;
    if (at < cachedFrom) {
      at = ReadPastCache(at, cachedFrom, failed);
      continue;
    }
    if (at < cachedTo) {
      int failure = 0;
      at += static_cast<std::int64_t>(
          File.ReadAt(at, Buffer + (at - Offset), static_cast<std::size_t>(cachedTo - at), failure));
      if (at == cachedTo) continue;
      if (!TInputFile::IsUnreadableCode(failure)) break;
      SlowReadDone();
    }
    at = ReadPastCache(at, readTo, failed);
  }
  return static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(at, TargetEnd) - Offset));
}

std::int64_t TAreaReader::ReadPastCache(std::int64_t From, std::int64_t To, bool& Failed) {
  const TFailure first = FirstFailure(From, To);
  if (first.Code == 0) return To;
  if (TInputFile::IsUnreadableCode(first.Code)) return std::max(From, SkipFrom(first.Offset, first.Code));
  Failed = true;
  return std::max(From, first.Offset);
}

TAreaReader::TFailure TAreaReader::FirstFailure(std::int64_t From, std::int64_t To) {
  std::int64_t at = From - From % Sector;
  const std::int64_t end = std::min(File.Size(), (To + Sector - 1) / Sector * Sector);
  // Where the read stopped is most often the sector that failed: it alone
  // first, so that a step does not fail over it once more.
  if (at < end) {
    const std::int64_t sectorEnd = std::min(end, at + Sector);
    const int failure = ReadSectorsTrying(at, static_cast<std::size_t>(sectorEnd - at), TInputFile::ReadAttempts);
    if (failure != 0) return {at, failure};
    Deliver(at, sectorEnd, true);
    at = sectorEnd;
  }
  while (at < end) {
    const std::int64_t stepEnd = std::min(end, (at / Step + 1) * Step);
    int failure = File.ReadSectors(at, Scratch.get(), static_cast<std::size_t>(stepEnd - at));
    if (failure == 0) {
      Deliver(at, stepEnd, true);
      at = stepEnd;
      continue;
    }
    if (!TInputFile::IsUnreadableCode(failure)) return {at, failure};
    SlowReadDone();
    for (; at < stepEnd; at += Sector) {
      const std::int64_t sectorEnd = std::min(stepEnd, at + Sector);
      failure = ReadSectorsTrying(at, static_cast<std::size_t>(sectorEnd - at), TInputFile::ReadAttempts);
      if (failure != 0) return {at, failure};
      Deliver(at, sectorEnd, true);
    }
  }
  return {To, 0};
}

std::int64_t TAreaReader::SkipFrom(std::int64_t Failed, int Code) {
  const std::int64_t size = File.Size();
  std::int64_t at = Failed;
  std::int64_t skip = Sector;  // the request that failed
  for (;;) {
    const std::int64_t to = std::min(size, at + skip);
    Areas.Add({at, to - at, Code, true});
    Deliver(at, to, false);
    at = to;
    if (at >= size) return size;
    skip = std::min(skip * 2, MaxSkip);
    const std::int64_t sectorEnd = std::min(size, at + Sector);
    const int failure = ReadSectorsTrying(at, static_cast<std::size_t>(sectorEnd - at), TInputFile::ReadAttempts);
    if (failure == 0) {
      Deliver(at, sectorEnd, true);
      return sectorEnd;
    }
    if (!TInputFile::IsUnreadableCode(failure)) return at;
    Code = failure;
  }
}

std::int64_t TAreaReader::ReadAgain(const TUnreadableArea& Span, TReadAgain How) {
  // Nothing read again goes to a caller's buffer.
  TargetStart = TargetEnd = 0;
  const std::int64_t end = std::min(Span.End(), File.Size());
  if (How == raFromItsEnd) {
    int code = Span.SystemCode;
    const std::int64_t readFrom = ReadBackFrom(Span.Start, end, code);
    Areas.Remove(Span.Start, Span.Length);
    Areas.Add({Span.Start, readFrom - Span.Start, code, true});
    return readFrom < end ? readFrom : -1;
  }
  std::vector<TUnreadableArea> failing;
  ReadEverySector(Span.Start, end, failing);
  Areas.Remove(Span.Start, Span.Length);
  for (const TUnreadableArea& area : failing) Areas.Add(area);
  if (failing.empty() || failing.front().Start > Span.Start) return Span.Start;
  return failing.front().End() < end ? failing.front().End() : -1;
}

void TAreaReader::ReadEverySector(std::int64_t From, std::int64_t To, std::vector<TUnreadableArea>& Failing) {
  std::int64_t step = Sector;
  std::int64_t singlyUntil = From;  // a request that failed: its sectors are read one by one
  for (std::int64_t at = From; at < To;) {
    const std::int64_t count = std::min(step, To - at);
    const int failure = File.ReadSectors(at, Scratch.get(), static_cast<std::size_t>(count));
    SlowReadDone();
    if (failure == 0) {
      at += count;
      if (at >= singlyUntil) step = std::min(step * 2, Step);
      continue;
    }
    if (!TInputFile::IsUnreadableCode(failure)) throw EReadError();
    if (count > Sector) {
      singlyUntil = at + count;
      step = Sector;
      continue;
    }
    if (!Failing.empty() && Failing.back().End() == at && Failing.back().SystemCode == failure) {
      Failing.back().Length += count;
    } else {
      Failing.push_back({at, count, failure, false});
    }
    at += count;
  }
  // Each sector that failed was read once: those at the edges of what fails
  // are tried again, so that a flaky one there does not cut a stream.
  const int again = TInputFile::ReadAttempts - 1;
  for (TUnreadableArea& run : Failing) {
    while (run.Length > 0 && ReadSectorsTrying(run.Start, static_cast<std::size_t>(std::min(Sector, run.Length)),
                                               again) == 0) {
      run.Start += std::min(Sector, run.Length);
      run.Length -= std::min(Sector, run.Length);
    }
    while (run.Length > Sector) {
      const std::int64_t last = (run.End() - 1) / Sector * Sector;
      if (ReadSectorsTrying(last, static_cast<std::size_t>(run.End() - last), again) != 0) break;
      run.Length = last - run.Start;
    }
  }
  std::erase_if(Failing, [](const TUnreadableArea& Run) { return Run.Length <= 0; });
}

std::int64_t TAreaReader::ReadBackFrom(std::int64_t From, std::int64_t To, int& Code) {
  std::int64_t step = Sector;
  std::int64_t singlyFrom = To;  // a request that failed: its sectors are read one by one
  std::int64_t at = To;
  while (at > From) {
    const std::int64_t lastSector = (at - 1) / Sector * Sector;
    const std::int64_t from = std::max(From, lastSector - (step - Sector));
    const int failure = File.ReadSectors(from, Scratch.get(), static_cast<std::size_t>(at - from));
    SlowReadDone();
    if (failure == 0) {
      at = from;
      if (at <= singlyFrom) step = std::min(step * 2, Step);
      continue;
    }
    if (!TInputFile::IsUnreadableCode(failure)) throw EReadError();
    if (from < lastSector) {
      singlyFrom = from;
      step = Sector;
      continue;
    }
    const int again = ReadSectorsTrying(from, static_cast<std::size_t>(at - from), TInputFile::ReadAttempts - 1);
    if (again != 0) {
      Code = again;
      break;
    }
    at = from;
  }
  return at;
}

int TAreaReader::ReadSectorsTrying(std::int64_t Offset, std::size_t Count, int Attempts) {
  int failure = 0;
  for (int attempt = 0; attempt < std::max(Attempts, 1); ++attempt) {
    failure = File.ReadSectors(Offset, Scratch.get(), Count);
    if (failure == 0 || !TInputFile::IsUnreadableCode(failure)) break;
    SlowReadDone();
  }
  return failure;
}

void TAreaReader::Deliver(std::int64_t From, std::int64_t To, bool Read) {
  const std::int64_t begin = std::max(From, TargetStart);
  const std::int64_t end = std::min(To, TargetEnd);
  if (begin >= end) return;
  std::uint8_t* into = Target + (begin - TargetStart);
  const auto count = static_cast<std::size_t>(end - begin);
  if (Read) {
    std::memcpy(into, Scratch.get() + (begin - From), count);
  } else {
    std::memset(into, 0, count);
  }
}

}  // namespace quillfen
