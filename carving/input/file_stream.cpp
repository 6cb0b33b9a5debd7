#include "carving/input/file_stream.h"

#include <algorithm>
#include <cstring>

#include "carving/core/errors.h"

namespace quillfen {
namespace {

// The most a copy hands to the system at once, so that the host hears from
// a long copy about once per chunk.
constexpr std::int64_t CopyChunk = std::int64_t{1} << 20;

// What one kernel copy is asked for at most: each call has a cost of its
// own (a 512 MiB stream copied in 1 MiB calls took about 5 % longer than in
// one call), and the host still hears from the copy every few milliseconds.
constexpr std::int64_t KernelCopyChunk = std::int64_t{8} << 20;

// Ranges from this size on are copied by the kernel (copy_file_range), which
// a file system may do by sharing blocks, in no time; shorter ones are
// written from a copy window, which costs one system call per chunk, where a
// kernel copy of a few hundred KiB costs more than writing the bytes.
// (Measured with every copy window populated: a GiB of 1 MiB streams took
// 490-500 ms of task-clock copied by the kernel, 510-700 ms written; a GiB
// of 200 KB streams 830-900 ms written, 1,000-1,170 ms copied by the kernel
// from 64 KiB on.)
constexpr std::int64_t KernelCopyFrom = std::int64_t{1} << 20;

// What a copy window spans at least, so that one mapping serves many short
// streams in a row, and the windows of the copying threads hold at most
// TFileStream::CopyWindowCount times this in memory.
constexpr std::int64_t CopyWindowSpan = std::int64_t{8} << 20;

// Where a read window starts: a few bytes before the offset asked for, so
// that looking a little back (as the page checks do) costs no new window.
constexpr std::size_t ReadAlignment = 64;

// A window read into the buffer is read in pieces of this size, so that a
// stop asked for between reads is heeded after one such read, however slow
// the device: a read of this size is one request of a typical device (and
// of FUSE), whose cost beside the bytes' own is a system call.
constexpr std::size_t ReadPiece = std::size_t{128} << 10;
// A mapped window starts on a 2 MiB boundary of the file, where the system
// puts its address too, so that the cache's large folios map whole: a
// window a page off took three times the faults.
constexpr std::size_t MappedWindowAlignment = std::size_t{2} << 20;

}  // namespace

TFileStream::TFileStream(const std::string& Path, std::size_t WindowSize, TInputAccess Access)
    : File(std::in_place, Path),
      WindowSize(std::max<std::size_t>(WindowSize, 1)),
      Mapping(Access == iaMapped),
      CopyingByKernel(Access == iaMapped),
      WritingFromWindows(Access == iaMapped) {}

TFileStream::TFileStream(std::unique_ptr<TStreamWindow> Stream)
    : Stream(std::move(Stream)),
      WindowSize(0),
      Mapping(false),
      CopyingByKernel(false),
      WritingFromWindows(false) {}

TFileStream::~TFileStream() {
  ReleaseWindow();
  if (!File) return;
  for (const TCopyWindow& window : CopyWindows) File->Unmap(window.Data, window.Length);
}

std::int64_t TFileStream::Size() const { return Stream ? Stream->Size() : File->Size(); }

bool TFileStream::SizeKnown() const { return !Stream || Stream->SizeKnown(); }

std::int64_t TFileStream::Room(std::int64_t Offset, std::int64_t Count) {
  if (Stream) return Stream->Room(Offset, Count);
  return std::clamp<std::int64_t>(Size() - Offset, 0, Count);
}

std::size_t TFileStream::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count) {
  if (Stream) return Stream->CopyHeld(Offset, Buffer, Count);
  if (Count > 0 && ReadFromWindow(Offset, Buffer, Count)) return Count;
  if (std::this_thread::get_id() == ReadingAround) return ReadFile(Offset, static_cast<std::uint8_t*>(Buffer), Count);
  return ReadTrying(*File, Offset, Buffer, Count);
}

void TFileStream::ReadAroundErrors(TUnreadableAreas* Areas) {
  if (!File) return;
  Around.reset();
  Unreadable = Areas;
  if (Areas != nullptr) Around = std::make_unique<TAreaReader>(*File, *Areas, SlowReads);
  ReadingAround = std::this_thread::get_id();
}

std::size_t TFileStream::ReadFile(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count) {
  const auto read = [&](std::int64_t At, std::uint8_t* Into, std::size_t Length) {
    if (Around) return Around->Read(At, Into, Length);
    return ReadTrying(*File, At, Into, Length);
  };
  if (!Pause) return read(Offset, Buffer, Count);
  std::size_t done = 0;
  while (done < Count) {
    if (done > 0 && !Pause()) throw TReadAbandoned();
    const std::size_t piece = std::min(Count - done, ReadPiece);
    const std::size_t got = read(Offset + static_cast<std::int64_t>(done), Buffer + done, piece);
    done += got;
    if (got < piece) break;
  }
  return done;
}

std::int64_t TFileStream::ReadAgain(const TUnreadableArea& Span, TReadAgain How) {
  if (!Around) return -1;
  const std::int64_t readFrom = Around->ReadAgain(Span, How);
  ReleaseWindow();
  return readFrom;
}

bool TFileStream::IsSameFile(const std::string& Path) const {
  return Stream ? Stream->IsSameFile(Path) : File->IsSameFile(Path);
}

void TFileStream::HoldFrom(std::int64_t Start) {
  if (Stream) Stream->HoldFrom(Start);
}

void TFileStream::Release(std::int64_t End) {
  if (Stream) Stream->Release(End);
}

void TFileStream::StopReading() {
  if (Stream) Stream->Stop();
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  FilePosition = Origin == TSeekOrigin::soFromBeginning ? Offset : FilePosition + Offset;
  return FilePosition;
}

bool TFileStream::Holds(std::int64_t Offset, std::size_t Count) const {
  if (Stream) return Stream->Holds(Offset, Count);
  return Offset >= WindowStart && Offset - WindowStart + static_cast<std::int64_t>(Count) <=
                                      static_cast<std::int64_t>(WindowLength);
}

std::span<const std::uint8_t> TFileStream::View(std::int64_t Offset, std::size_t Count) {
  if (Stream) return Stream->View(Offset, Count);
  CheckMappedBytes();
  if (Offset < 0 || Offset >= Size()) return {};
  const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(Count), Size() - Offset));
  if (!Holds(Offset, wanted)) MoveWindow(Offset, wanted);
  if (Offset < WindowStart || Offset - WindowStart >= static_cast<std::int64_t>(WindowLength)) return {};
  const auto skipped = static_cast<std::size_t>(Offset - WindowStart);
  return {WindowData + skipped, WindowLength - skipped};
}

void TFileStream::MoveWindow(std::int64_t Offset, std::size_t Count) {
  ReleaseWindow();
  const std::size_t alignment = Mapping ? std::max(platform::TInputFile::MapAlignment(), MappedWindowAlignment)
                                        : ReadAlignment;
  const std::int64_t start = Offset - Offset % static_cast<std::int64_t>(alignment);
  // A mapped window spans whole pages: mapping less costs as much.
  const std::size_t span = Mapping ? (WindowSize + alignment - 1) / alignment * alignment : WindowSize;
  const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(std::max(span, static_cast<std::size_t>(Offset - start) + Count)), Size() - start));
  WindowStart = start;
  // A window over an area known to be unreadable is read around it: a
  // mapping would have the device read the area again.
  const bool mapping = Mapping && !InUnreadableArea(start, static_cast<std::int64_t>(length));
  if (mapping && File->ReadsFasterThanMaps(start, length)) FillCache(start, length);
  if (mapping) {
    WindowData = File->Map(start, length);
    if (WindowData != nullptr) {
      WindowLength = length;
      WindowMapped = true;
      MappedAny = true;
      return;
    }
    Mapping = false;  // this file is not to be mapped: read it from now on
  }
  if (Buffer.size() < length) Buffer.resize(length);
  WindowData = Buffer.data();
  // Empty until read whole: a read stopped half-way leaves no window.
  WindowLength = 0;
  WindowLength = std::this_thread::get_id() == ReadingAround ? ReadFile(start, Buffer.data(), length)
                                                             : ReadTrying(*File, start, Buffer.data(), length);
}

void TFileStream::FillCache(std::int64_t Start, std::size_t Length) {
  if (!Ahead) Ahead = std::make_unique<TWindowReader>(*File);
  const auto length = static_cast<std::int64_t>(Length);
  // This window and the next, which is read while this one is searched.
  Ahead->Ask(Start, std::min(Size(), Start + 2 * length));
  const TReadHook none;
  Ahead->Wait(Start, Start + length, std::this_thread::get_id() == ReadingAround ? Pause : none);
}

void TFileStream::ReleaseWindow() {
  if (WindowMapped) File->Unmap(WindowData, WindowLength);
  WindowMapped = false;
  WindowData = nullptr;
  WindowLength = 0;
}

void TFileStream::ReadBuffer(void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  while (Count > 0) {
    const std::span<const std::uint8_t> held = View(FilePosition, Count);
    if (held.empty()) throw EReadError();
    const std::size_t taken = std::min(held.size(), Count);
    std::memcpy(out, held.data(), taken);
    out += taken;
    Count -= taken;
    FilePosition += static_cast<std::int64_t>(taken);
  }
}

void TFileStream::CheckMappedBytes() {
  if (!File || !File->MappedBytesLost()) return;
  if (Unreadable == nullptr || File->ShorterNow()) throw EReadError();
  // The device failed a page: reads find its area and read around it.
  ReleaseWindow();
  Mapping = false;
  File->ForgetLostBytes();
  throw TMappedBytesUnread{};
}

void TFileStream::CheckIntact() {
  CheckMappedBytes();
  if (MappedAny && File->Shrunk()) throw EReadError();
}

// A copy window taken for the length of one copy or read, given back
// however it ends.
class TFileStream::TCopyWindowHold {
 public:
  // Takes a free window that holds Count bytes from Offset, else, unless
  // Holding, any free one.
  TCopyWindowHold(TFileStream& Stream, std::int64_t Offset, std::int64_t Count, bool Holding) : Stream(Stream) {
    const std::lock_guard<std::mutex> guard(Stream.CopyWindowsLock);
    for (TCopyWindow& window : Stream.CopyWindows) {
      if (window.Taken) continue;
      const bool holds = window.Data != nullptr && Offset >= window.Start &&
                         Offset + Count <= window.Start + static_cast<std::int64_t>(window.Length);
      if ((Window == nullptr && !Holding) || holds) Window = &window;
      if (holds) break;
    }
    if (Window != nullptr) Window->Taken = true;
  }
  ~TCopyWindowHold() {
    if (Window == nullptr) return;
    const std::lock_guard<std::mutex> guard(Stream.CopyWindowsLock);
    Window->Taken = false;
  }

  TCopyWindowHold(const TCopyWindowHold&) = delete;
  TCopyWindowHold& operator=(const TCopyWindowHold&) = delete;

  TFileStream& Stream;
  TCopyWindow* Window = nullptr;
};

bool TFileStream::ReadFromWindow(std::int64_t Offset, void* Buffer, std::size_t Count) {
  return ReadCopiedBytes(Offset, static_cast<std::int64_t>(Count),
                         [&](std::span<const std::uint8_t> Bytes) { std::memcpy(Buffer, Bytes.data(), Count); });
}

bool TFileStream::ReadCopiedBytes(std::int64_t Offset, std::int64_t Count,
                                  const std::function<void(std::span<const std::uint8_t>)>& Read) {
  if (!WritingFromWindows.load(std::memory_order_relaxed)) return false;
  const TCopyWindowHold hold(*this, Offset, Count, true);
  if (hold.Window == nullptr) return false;
  Read({hold.Window->Data + (Offset - hold.Window->Start), static_cast<std::size_t>(Count)});
  // Bytes the guard put in place of vanished pages are zeros: the file says
  // what it holds now.
  return !File->MappedBytesLost();
}

bool TFileStream::ReadCachedBytes(std::int64_t Offset, std::size_t Count,
                                  const std::function<void(std::span<const std::uint8_t>)>& Read) {
  if (!File || Count == 0 || Offset < 0 || static_cast<std::int64_t>(Count) > Size() - Offset) return false;
  const auto alignment = static_cast<std::int64_t>(platform::TInputFile::MapAlignment());
  const std::int64_t start = Offset - Offset % alignment;
  const std::size_t length = Count + static_cast<std::size_t>(Offset - start);
  const std::uint8_t* mapped = File->MapCached(start, length);
  if (mapped == nullptr) return false;
  try {
    Read({mapped + (Offset - start), Count});
  } catch (...) {
    File->Unmap(mapped, length);
    throw;
  }
  File->Unmap(mapped, length);
  return !File->MappedBytesLost();
}

std::int64_t TFileStream::WriteFromWindow(std::int64_t Offset, std::int64_t Count, platform::TOutputFile& Destination,
                                          const TCopyProgress& OnChunk) {
  // A range the file does not hold is left to the reads, which fail.
  if (!WritingFromWindows.load(std::memory_order_relaxed) || Offset < 0 || Count > Size() - Offset) return 0;
  const TCopyWindowHold hold(*this, Offset, Count, false);
  TCopyWindow* window = hold.Window;
  if (window == nullptr) return 0;
  if (window->Data == nullptr || Offset < window->Start ||
      Offset + Count > window->Start + static_cast<std::int64_t>(window->Length)) {
    File->Unmap(window->Data, window->Length);
    // Taken is the lock's to touch: other threads read it.
    window->Data = nullptr;
    window->Start = 0;
    window->Length = 0;
    const auto alignment = static_cast<std::int64_t>(platform::TInputFile::MapAlignment());
    const std::int64_t start = Offset - Offset % alignment;
    const auto length =
        static_cast<std::size_t>(std::min(std::max(CopyWindowSpan, Offset - start + Count), Size() - start));
    window->Data = File->MapForCopies(start, length);
    if (window->Data == nullptr) {
      WritingFromWindows.store(false, std::memory_order_relaxed);
      return 0;
    }
    window->Start = start;
    window->Length = length;
  }
  const std::uint8_t* bytes = window->Data + (Offset - window->Start);
  for (std::int64_t written = 0; written < Count;) {
    const std::int64_t chunk = std::min(Count - written, CopyChunk);
    Destination.Write(bytes + written, static_cast<std::size_t>(chunk));
    written += chunk;
    OnChunk(written);
  }
  // A page past the end of a file that shrank fails the write, but the bytes
  // of the page the new end lies in read as zeros.
  if (!File->Reaches(Offset + Count)) throw EReadError();
  return Count;
}

void TFileStream::CopyRange(std::int64_t Offset, std::int64_t Count, platform::TOutputFile& Destination,
                            std::vector<std::uint8_t>& Buffer, const TCopyProgress& OnChunk) {
  if (!File) throw EReadError();  // what an input read once held is gone
  std::int64_t copied = 0;
  bool inKernel = false;
  if (Count >= KernelCopyFrom) {
    // A kernel's copy leaves the bytes unseen by a file that hashes them.
    inKernel = CopyingByKernel.load(std::memory_order_relaxed) && !Destination.Hashing();
  } else {
    copied = WriteFromWindow(Offset, Count, Destination, OnChunk);
  }
  while (copied < Count) {
    if (inKernel) {
      const std::int64_t asked = std::min(Count - copied, KernelCopyChunk);
      const std::int64_t done = Destination.CopyInKernel(*File, Offset + copied, asked);
      copied += done;
      if (done == asked) {
        OnChunk(copied);
        continue;
      }
      if (done == 0) CopyingByKernel.store(false, std::memory_order_relaxed);
      inKernel = false;  // declined once, it will decline again
    }
    const std::int64_t chunk = std::min(Count - copied, CopyChunk);
    const auto wanted = static_cast<std::size_t>(chunk);
    if (Buffer.size() < wanted) Buffer.resize(wanted);
    if (ReadTrying(*File, Offset + copied, Buffer.data(), wanted) < wanted) throw EReadError();
    Destination.Write(Buffer.data(), wanted);
    copied += chunk;
    OnChunk(copied);
  }
}

}  // namespace quillfen
