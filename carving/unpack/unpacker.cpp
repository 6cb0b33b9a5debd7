#include "carving/unpack/unpacker.h"

#include <vector>

#include "carving/search/search.h"
#include "carving/input/stream_window.h"

namespace quillfen {
namespace {

// Enough bytes from a candidate on for any container's head.
constexpr std::size_t HeadView = std::size_t{64} << 10;
// What a container nested too deep is tried for: it is one where it ends
// whole or gives this much.
constexpr std::int64_t TriedBytes = std::int64_t{4} << 10;

// The streams of an unpacking are found at the outermost container's
// offset: its drain hears of their bytes as they follow on from there.
class TOffsetDrain final : public TStreamDrain {
 public:
  TOffsetDrain(TStreamDrain& To, std::int64_t At) : To(To), At(At) {}

  void Take(std::int64_t Offset, std::span<const std::uint8_t> Bytes) override {
    if (StreamStart < 0) StreamStart = Offset;
    To.Take(At + (Offset - StreamStart), Bytes);
  }
  void End(std::int64_t EndOffset) override {
    To.End(At + (EndOffset - StreamStart));
    StreamStart = -1;
  }

 private:
  TStreamDrain& To;
  const std::int64_t At;
  std::int64_t StreamStart = -1;
};

// The unpacked bytes of a container, lent to the window of their search
// while the unpacker keeps them, to learn how they ended.
class TLentInput final : public platform::TSequentialInput {
 public:
  explicit TLentInput(platform::TSequentialInput& Input) : Input(Input) {}
  std::int64_t Read(void* Buffer, std::size_t Count, int WaitMilliseconds) override {
    return Input.Read(Buffer, Count, WaitMilliseconds);
  }
  bool IsSameFile(const std::string& Path) const override { return Input.IsSameFile(Path); }

 private:
  platform::TSequentialInput& Input;
};

// Pops the container searched off the path, however its search ends.
class TPathStep {
 public:
  TPathStep(TContainerPath& Path, TContainerStep Step) : Path(Path) { Path.push_back(std::move(Step)); }
  ~TPathStep() { Path.pop_back(); }
  TPathStep(const TPathStep&) = delete;
  TPathStep& operator=(const TPathStep&) = delete;

 private:
  TContainerPath& Path;
};

// Points at the outermost container's unpacked bytes while they are
// searched, and at nothing after.
class TOutermost {
 public:
  TOutermost(const TUnpackedInput*& Pointer, const TUnpackedInput* Now) : Pointer(Pointer), Before(Pointer) {
    Pointer = Now;
  }
  ~TOutermost() { Pointer = Before; }
  TOutermost(const TOutermost&) = delete;
  TOutermost& operator=(const TOutermost&) = delete;

 private:
  const TUnpackedInput*& Pointer;
  const TUnpackedInput* const Before;
};

}  // namespace

// The host as the search of a container sees it: it yields and is asked
// whether to stop as ever, hears how far the search has come in the input,
// not in the container, and hears the count from the unpacker alone.
class TUnpacker::TNestedProgress final : public TScanProgress {
 public:
  explicit TNestedProgress(TUnpacker& Unpacker) : Unpacker(Unpacker) {}

  void SetBusy(bool) override {}
  void Yield() override { Unpacker.Host.Yield(); }
  TCommitGate* CommitGate() override { return Unpacker.Host.CommitGate(); }
  void ShowPosition(std::int64_t, std::int64_t) override {
    if (Unpacker.Outermost != nullptr) Unpacker.Host.ShowPosition(Unpacker.Outermost->Position(), Unpacker.InputSize);
  }
  bool StopSearch() override {
    Stopped = Stopped || Unpacker.Host.StopSearch();
    return Stopped;
  }

  // The host asked the search to stop.
  bool Stopped = false;

 private:
  TUnpacker& Unpacker;
};

// Keeps each stream the search of a container finds, at its place, with
// the description its walk made of it in Streams, the search's list.
class TUnpacker::TFoundInside final : public TSearchWatcher {
 public:
  TFoundInside(TUnpacker& Unpacker, std::shared_ptr<const TContainerPath> Path, TFoundStreamList& Streams)
      : Unpacker(Unpacker), Path(std::move(Path)), Streams(Streams) {}

  void Walking(std::int64_t, std::int64_t) override {}
  void Dropped(std::int64_t) override {}
  void Found(std::int64_t Start, std::int64_t End) override {
    const TFoundStream& record = *Streams.FoundTail;
    const std::optional<TStreamContent> content = Streams.ContentOf(record);
    Streams.ReleaseContent(record);
    Unpacker.Found.Add(Path->front().Offset, End - Start, {Path, Start}, content ? &*content : nullptr);
    Unpacker.TellCount();
  }

 private:
  TUnpacker& Unpacker;
  const std::shared_ptr<const TContainerPath> Path;
  TFoundStreamList& Streams;
};

TUnpacker::TUnpacker(TScanProgress& Progress, TUnpackedDrain& Drain, const TFoundStreamList& Found,
                     const TUnpackLimits& Limits, bool Describe)
    : Host(Progress),
      Drain(Drain),
      InputStreams(Found),
      Limits(Limits),
      Describe(Describe),
      Nested(std::make_unique<TNestedProgress>(*this)) {}

TUnpacker::~TUnpacker() = default;

TUnpacking::TOutcome TUnpacker::Unpack(TFileStream& Input, std::int64_t Offset) {
  const std::span<const std::uint8_t> head = Input.View(Offset, HeadView);
  const std::optional<TRecognised> recognised = RecogniseContainer(head);
  if (!recognised) return {Offset + 1, false, {}, false};
  if (static_cast<int>(Path.size()) >= Limits.Depth) {
    if (Unpacks(Input, Offset, *recognised)) Host.ShowUnpackLimit(PathTo(Offset, *recognised), ulDepth, 0);
    return {Offset + 1, false, {}, false};
  }
  return Search(Input, Offset, *recognised);
}

TUnpacking::TOutcome TUnpacker::Search(TFileStream& Input, std::int64_t Offset, const TRecognised& Recognised) {
  const bool outermost = Path.empty();
  if (outermost) {
    Budget.Left = Limits.MostUnpacked;
    LimitTold = false;
    InputSize = Input.SizeKnown() ? Input.Size() : -1;
  }
  TUnpackedInput unpacked(Input, Offset, *Recognised.Reader, Recognised.Head, Budget, DecoderMemory());
  if (!unpacked.Worth()) {
    if (unpacked.Ending() == ueTooLarge) TellLimits(unpacked, PathTo(Offset, Recognised));
    return {Offset + 1, false, {}, false};
  }
  const auto path = std::make_shared<const TContainerPath>(PathTo(Offset, Recognised));
  const TPathStep step(Path, path->back());
  const std::size_t streams = Found.Count();
  const std::size_t ended = Drain.EndedCount();
  TOutermost told(Outermost, outermost ? &unpacked : Outermost);
  try {
    SearchUnpacked(unpacked, path);
    if (outermost) Input.CheckMappedBytes();
  } catch (const TSourceBytesUnread&) {
    Drop(streams, ended);
    if (!outermost) throw;
    throw TMappedBytesUnread();
  } catch (const TMappedBytesUnread&) {
    Drop(streams, ended);
    throw;
  }
  // A search that did not come to the end of what the container unpacks
  // to was stopped, by the host or by a read it asked to abandon.
  if (Nested->Stopped || unpacked.Ending() == ueGoing) {
    Drop(streams, ended);
    return {Offset, false, {}, true};
  }
  TellLimits(unpacked, *path);
  return {unpacked.GoOnAt(), Found.Count() > streams, unpacked.PassOver(), false};
}

void TUnpacker::SearchUnpacked(TUnpackedInput& Unpacked, const std::shared_ptr<const TContainerPath>& Path) {
  TOffsetDrain drain(Drain, Path->front().Offset);
  auto window = std::make_unique<TStreamWindow>(std::make_unique<TLentInput>(Unpacked), drain, nullptr, WindowSize);
  TFileStream bytes(std::move(window));
  TFoundStreamList found;
  TFoundInside inside(*this, Path, found);
  SearchStreams(bytes, found, *Nested, nullptr, {}, &inside, std::nullopt, Describe, this);
}

void TUnpacker::TellLimits(const TUnpackedInput& Unpacked, const TContainerPath& Path) {
  if (Unpacked.Ending() == ueTooLarge) Host.ShowUnpackLimit(Path, ulMemory, Unpacked.Unpacked());
  if (Unpacked.Ending() != ueLimit || LimitTold) return;
  // The containers around it meet the same limit: the innermost tells.
  LimitTold = true;
  Host.ShowUnpackLimit(Path, ulSize, Limits.MostUnpacked);
}

bool TUnpacker::Unpacks(TFileStream& Input, std::int64_t Offset, const TRecognised& Recognised) {
  TUnpackBudget tried{TriedBytes};
  TUnpackedInput unpacked(Input, Offset, *Recognised.Reader, Recognised.Head, tried, DecoderMemory());
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(TriedBytes));
  while (unpacked.Read(buffer.data(), buffer.size(), 0) > 0) {
  }
  return unpacked.Ending() == ueWhole || unpacked.Ending() == ueLimit;
}

std::uint64_t TUnpacker::DecoderMemory() const {
  return Path.size() < 64 ? TDecoder::MostMemory >> Path.size() : 0;
}

TContainerPath TUnpacker::PathTo(std::int64_t Offset, const TRecognised& Recognised) const {
  TContainerPath path = Path;
  path.push_back({Offset, Recognised.Head.Format, Recognised.Head.Method, Recognised.Head.Entry});
  return path;
}

void TUnpacker::Drop(std::size_t Streams, std::size_t Ended) {
  Found.DropAfter(Streams);
  Drain.DropAfter(Ended);
  TellCount();
}

void TUnpacker::TellCount() { Host.ShowFoundCount(InputStreams.FoundCount() + FoundCount()); }

}  // namespace quillfen
