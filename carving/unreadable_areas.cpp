#include "carving/unreadable_areas.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace quillfen {

void TUnreadableAreas::Add(std::int64_t Start, std::int64_t Length, int SystemCode) {
  if (Length <= 0) return;
  // The first area that overlaps the new one, adjoins it and failed alike,
  // or lies after it.
  auto first = std::partition_point(Areas.begin(), Areas.end(), [&](const TUnreadableArea& Area) {
    const std::int64_t end = Area.Start + Area.Length;
    return end < Start || (end == Start && Area.SystemCode != SystemCode);
  });
  std::int64_t start = Start;
  std::int64_t end = Start + Length;
  auto last = first;
  while (last != Areas.end() && (last->Start < end || (last->Start == end && last->SystemCode == SystemCode))) {
    start = std::min(start, last->Start);
    end = std::max(end, last->Start + last->Length);
    ++last;
  }
  first = Areas.erase(first, last);
  Areas.insert(first, TUnreadableArea{start, end - start, SystemCode});
}

const TUnreadableArea* TUnreadableAreas::EndingAfter(std::int64_t Offset) const {
  const auto area = std::partition_point(Areas.begin(), Areas.end(), [Offset](const TUnreadableArea& Area) {
    return Area.Start + Area.Length <= Offset;
  });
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

std::size_t ReadTrying(platform::TInputFile& File, std::int64_t Offset, void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::size_t done = 0;
  int failedHere = 0;  // the reads that failed where the last one stopped
  while (done < Count) {
    int failure = 0;
    const std::size_t got = File.ReadAt(Offset + static_cast<std::int64_t>(done), out + done, Count - done, failure);
    done += got;
    if (done == Count || !platform::TInputFile::IsUnreadableCode(failure)) break;
    failedHere = got > 0 ? 1 : failedHere + 1;
    if (failedHere >= platform::TInputFile::ReadAttempts) break;
  }
  return done;
}

namespace {

// The steps of a narrowing above the sector, largest first.
constexpr std::int64_t CoarseSteps[] = {std::int64_t{1} << 20, std::int64_t{64} << 10, std::int64_t{4} << 10};

struct TAlignedFree {
  void operator()(std::uint8_t* Bytes) const {
    ::operator delete(Bytes, std::align_val_t{platform::TInputFile::SectorBufferAlignment});
  }
};

// One narrowing of a failed read: reads the span again step by step into a
// buffer of its own and hands the bytes that arrive on to the caller's.
class TNarrowing {
 public:
  TNarrowing(platform::TInputFile& File, std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count,
             TUnreadableAreas& Areas, const std::function<void()>& WhileNarrowing)
      : File(File),
        Offset(Offset),
        Buffer(Buffer),
        End(Offset + static_cast<std::int64_t>(Count)),
        Areas(Areas),
        WhileNarrowing(WhileNarrowing) {
    const auto sector = static_cast<std::int64_t>(File.SectorSize());
    for (const std::int64_t step : CoarseSteps) {
      if (step > sector) Steps.push_back(step);
    }
    Steps.push_back(sector);
    Scratch.reset(static_cast<std::uint8_t*>(
        ::operator new(static_cast<std::size_t>(Steps.front()),
                       std::align_val_t{platform::TInputFile::SectorBufferAlignment})));
  }

  // Reads From to To again, From a multiple of the sector size and To one
  // too or the file's end. Returns where a read failed in another way than
  // an I/O error, or -1 when none did.
  std::int64_t Narrow(std::int64_t From, std::int64_t To) { return Scan(From, To, 0); }

 private:
  std::int64_t Scan(std::int64_t From, std::int64_t To, std::size_t Level) {
    const std::int64_t step = Steps[Level];
    for (std::int64_t at = From; at < To;) {
      const std::int64_t chunkEnd = std::min(To, (at / step + 1) * step);
      const int failure = File.ReadSectors(at, Scratch.get(), static_cast<std::size_t>(chunkEnd - at));
      if (WhileNarrowing) WhileNarrowing();
      if (failure == 0) {
        Deliver(at, chunkEnd, Scratch.get());
      } else if (!platform::TInputFile::IsUnreadableCode(failure)) {
        return at;
      } else if (Level + 1 == Steps.size()) {
        Areas.Add(at, chunkEnd - at, failure);
        Deliver(at, chunkEnd, nullptr);
      } else if (const std::int64_t failed = Scan(at, chunkEnd, Level + 1); failed >= 0) {
        return failed;
      }
      at = chunkEnd;
    }
    return -1;
  }

  // Puts what of From to To lies in the caller's span into its buffer: the
  // bytes read from From on, or zeros when Bytes is null.
  void Deliver(std::int64_t From, std::int64_t To, const std::uint8_t* Bytes) {
    const std::int64_t begin = std::max(From, Offset);
    const std::int64_t end = std::min(To, End);
    if (begin >= end) return;
    std::uint8_t* target = Buffer + (begin - Offset);
    const auto count = static_cast<std::size_t>(end - begin);
    if (Bytes != nullptr) {
      std::memcpy(target, Bytes + (begin - From), count);
    } else {
      std::memset(target, 0, count);
    }
  }

  platform::TInputFile& File;
  const std::int64_t Offset;
  std::uint8_t* const Buffer;
  const std::int64_t End;
  TUnreadableAreas& Areas;
  const std::function<void()>& WhileNarrowing;
  std::vector<std::int64_t> Steps;
  std::unique_ptr<std::uint8_t, TAlignedFree> Scratch;
};

}  // namespace

std::size_t ReadAround(platform::TInputFile& File, std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count,
                       TUnreadableAreas& Areas, const std::function<void()>& WhileNarrowing) {
  const std::int64_t end = Offset + static_cast<std::int64_t>(Count);
  const auto sector = static_cast<std::int64_t>(File.SectorSize());
  std::unique_ptr<TNarrowing> narrowing;
  std::int64_t at = Offset;
  while (at < end) {
    const TUnreadableArea* area = Areas.EndingAfter(at);
    if (area != nullptr && area->Start <= at) {
      const std::int64_t after = std::min(end, area->Start + area->Length);
      std::memset(Buffer + (at - Offset), 0, static_cast<std::size_t>(after - at));
      at = after;
      continue;
    }
    const std::int64_t readTo = area != nullptr ? std::min(end, area->Start) : end;
    int failure = 0;
    at += static_cast<std::int64_t>(
        File.ReadAt(at, Buffer + (at - Offset), static_cast<std::size_t>(readTo - at), failure));
    if (at == readTo) continue;
    if (!platform::TInputFile::IsUnreadableCode(failure)) break;
    // The read failed somewhere from here on: all of it is read again, in
    // steps. Areas start and end on sectors, so no known one lies inside.
    if (!narrowing) narrowing = std::make_unique<TNarrowing>(File, Offset, Buffer, Count, Areas, WhileNarrowing);
    const std::int64_t to = std::min(File.Size(), (readTo + sector - 1) / sector * sector);
    if (const std::int64_t failed = narrowing->Narrow(at - at % sector, to); failed >= 0) {
      at = std::max(at, failed);
      break;
    }
    at = readTo;
  }
  return static_cast<std::size_t>(at - Offset);
}

}  // namespace quillfen
