#include "carving/extraction/stream_copies.h"

#include <chrono>

#include "carving/core/errors.h"
#include "carving/core/worker_threads.h"
#include "carving/extraction/save_buffer.h"

namespace quillfen {
namespace {

// How far copies may run ahead of those taken: each holds an open file,
// and one under a hidden name a place in the list of temporary files that
// an interruption removes (platform/temporary_files.h), which has room for
// a few dozen. Files without a name need no place: the copies then run
// further ahead, so that the threads that copy small streams seldom wait
// for the one that names them (a carve of 5,376 streams of 200 KB on
// average took 0.34 s going 8 ahead, 0.23 s going 64 ahead, 0.22 s 256).
constexpr std::int32_t MaxAheadHidden = 8;
constexpr std::int32_t MaxAheadUnnamed = 256;

// A second thread pays for its start only when there is this much to copy.
constexpr std::int64_t WorthASecondThread = std::int64_t{4} << 20;

// How long the run's thread waits for the other before it yields again.
constexpr auto WaitSlice = std::chrono::milliseconds(10);

// Ends a copy of the other thread when the run stops early.
struct TStopped {};

std::int64_t BytesToCopy(const TFoundStreamList& Found) {
  std::int64_t bytes = 0;
  for (const TFoundStream* record = Found.FoundHead; record != nullptr; record = record->Next) {
    if (Found.UnpackedPlaceOf(*record) == nullptr) bytes += record->Size;
  }
  return bytes;
}

bool IsWriteError(const std::exception_ptr& Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const EWriteError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

TStreamCopies::TStreamCopies(TFileStream& Input, const TFoundStreamList& Found, TNameOf NameOf, bool Describe,
                             TEarlyCopies Early, std::size_t Threads, const TEarlierFiles* Earlier)
    : Input(Input),
      Found(Found),
      NameOf(std::move(NameOf)),
      Describe(Describe),
      Earlier(Earlier),
      NextRecord(Found.FoundHead),
      MaxAhead(MaxAheadHidden),
      Early(std::move(Early)) {
  // One core copies as well alone; more threads would only take turns.
  if (Found.FoundCount() > 1 && BytesToCopy(Found) >= WorthASecondThread) {
    const std::size_t others =
        std::min<std::size_t>(CopyingThreads(Threads), static_cast<std::size_t>(Found.FoundCount())) - 1;
    StartWorkers(Workers, others, [this] { Work(); });
  }
}

TStreamCopies::~TStreamCopies() { StopWorkers(); }

void TStreamCopies::StopWorkers() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Claimable.notify_all();
  for (std::thread& worker : Workers) {
    if (worker.joinable()) worker.join();
  }
  Workers.clear();
}

bool TStreamCopies::Claim(TClaim& Claimed) {
  // Streams found inside compressed data are written already.
  while (NextRecord != nullptr && Found.UnpackedPlaceOf(*NextRecord) != nullptr) {
    NextRecord = NextRecord->Next;
    ++NextNumber;
  }
  if (NextRecord == nullptr || NextNumber > Found.FoundCount() || NextNumber > TakenNumber + MaxAhead) return false;
  Claimed = {NextNumber++, NextRecord, std::nullopt, std::nullopt};
  if (Describe) Claimed.Content = Found.ContentOf(*NextRecord);
  Claimed.TakenUp = Earlier != nullptr && Earlier->Holds(Found.PiecesOf(*NextRecord));
  const auto early = Early.find(NextRecord->Start);
  if (early != Early.end()) {
    // A stream the rejoining has changed is copied anew.
    if (!Claimed.TakenUp && early->second.Size == NextRecord->Size && Found.PiecesOf(*NextRecord).size() == 1) {
      Claimed.Early = std::move(early->second);
    }
    Early.erase(early);
  }
  NextRecord = NextRecord->Next;
  return true;
}

void TStreamCopies::TakeEarly(TClaim& Claimed, TCopiedStream& Copied) {
  const TFoundStream& record = *Claimed.Record;
  TEarlyCopy& early = *Claimed.Early;
  // A stream whose bytes the input no longer holds fails as its copy would.
  if (!Input.Reaches(record.Start + record.Size)) throw EReadError();
  Copied.Content = std::move(Claimed.Content);
  Copied.FileName = NameOf(Claimed.Number, record.Start, Copied.Content ? &*Copied.Content : nullptr);
  early.Output->Rename(Copied.FileName);
  Copied.Output = std::move(early.Output);
}

void TStreamCopies::Copy(TClaim& Claimed, std::vector<std::uint8_t>& Buffer, const TCopyProgress& OnChunk) {
  TCopy copy;
  copy.Record = Claimed.Record;
  const TFoundStream& record = *Claimed.Record;
  try {
    TCopiedStream& copied = copy.Copied;
    if (Claimed.TakenUp) {
      copied.Content = std::move(Claimed.Content);
      copied.FileName = NameOf(Claimed.Number, record.Start, copied.Content ? &*copied.Content : nullptr);
      copied.TakenUp = true;
      OnChunk(record.Size);
    } else if (Claimed.Early) {
      TakeEarly(Claimed, copied);
      OnChunk(record.Size);
    } else {
      copied.Content = std::move(Claimed.Content);
      copied.FileName = NameOf(Claimed.Number, record.Start, copied.Content ? &*copied.Content : nullptr);
      copied.Output = SaveBuffer(Input, Found.PiecesOf(record), copied.FileName, Buffer, OnChunk);
    }
  } catch (const TStopped&) {
    return;
  } catch (...) {
    copy.Error = std::current_exception();
  }
  const bool unnamed = copy.Copied.Output && copy.Copied.Output->Unnamed();
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Copies.emplace(Claimed.Number, std::move(copy));
    if (unnamed) MaxAhead = MaxAheadUnnamed;
  }
  Filed.notify_one();
  if (unnamed) Claimable.notify_all();
}

void TStreamCopies::Work() {
  std::vector<std::uint8_t> buffer;
  for (;;) {
    TClaim claimed;
    {
      std::unique_lock<std::mutex> guard(Lock);
      Claimable.wait(guard, [&] { return Stopping || Claim(claimed); });
      if (Stopping) return;
    }
    Copy(claimed, buffer, [this](std::int64_t) {
      const std::lock_guard<std::mutex> guard(Lock);
      if (Stopping) throw TStopped();
    });
  }
}

void TStreamCopies::CopyAloneFrom(std::int32_t Number, const TFoundStream* Record) {
  StopWorkers();
  const std::lock_guard<std::mutex> guard(Lock);
  Copies.clear();
  Early.clear();
  NextNumber = Number;
  NextRecord = Record;
}

void TStreamCopies::Pass(std::int32_t Number) {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    TakenNumber = Number;
  }
  Claimable.notify_one();
}

TCopiedStream TStreamCopies::Take(std::int32_t Number, TYieldPacer& Pacer) {
  for (;;) {
    TClaim claimed;
    {
      std::unique_lock<std::mutex> guard(Lock);
      const auto done = Copies.find(Number);
      if (done != Copies.end()) {
        TCopy copy = std::move(done->second);
        Copies.erase(done);
        const bool copiesAhead = !Workers.empty() || !Early.empty();
        guard.unlock();
        if (copy.Error && copiesAhead && IsWriteError(copy.Error)) {
          // The copies ahead, and those made during the search, may have
          // taken the space this one lacked: with them gone, it is tried
          // again as if it were copied alone.
          CopyAloneFrom(Number, copy.Record);
          continue;
        }
        guard.lock();
        TakenNumber = Number;
        guard.unlock();
        Claimable.notify_one();
        if (copy.Error) std::rethrow_exception(copy.Error);
        return std::move(copy.Copied);
      }
      // Beside two threads or more, this one only hands the copies over, in
      // order: a copy of its own would hold up the next one's name.
      if (Workers.size() >= 2 || !Claim(claimed)) {
        Filed.wait_for(guard, WaitSlice);
        guard.unlock();
        Pacer.Yield();
        continue;
      }
    }
    Copy(claimed, Buffer, [&](std::int64_t Copied) { Pacer.AdvanceInStream(Copied); });
  }
}

}  // namespace quillfen
