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

// Ranges from this size on that begin on a page of the input are copied
// by the kernel (copy_file_range), which a file system may do by sharing
// blocks, in no time; the others are read into the copying thread's
// buffer a MiB at a time and written from there. Writes of a MiB fill the
// output's cache in large folios, where the kernel's copy fills it a page
// at a time: on ext4, a GiB of 5,376 streams of 3.8 KB to 3.4 MB on one
// thread took 370-383 ms of task-clock through the buffer, 516-540 ms
// copied by the kernel, 600-630 ms written from a mapping of the input
// (the way taken before on two cores); a 512 MiB stream that begins inside
// a page took 0.144 s through the buffer, 0.201 s copied by the kernel,
// which copies one that begins on a page in 0.134 s.
constexpr std::int64_t KernelCopyFrom = std::int64_t{1} << 20;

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
      CopyingByKernel(Access == iaMapped) {}

TFileStream::TFileStream(std::unique_ptr<TStreamWindow> Stream)
    : Stream(std::move(Stream)),
      WindowSize(0),
      Mapping(false),
      CopyingByKernel(false) {}

TFileStream::~TFileStream() {
  ReleaseWindow();
}

std::int64_t TFileStream::Size() const { return Stream ? Stream->Size() : File->Size(); }

bool TFileStream::SizeKnown() const { return !Stream || Stream->SizeKnown(); }

std::int64_t TFileStream::Room(std::int64_t Offset, std::int64_t Count) {
  if (Stream) return Stream->Room(Offset, Count);
  return std::clamp<std::int64_t>(Size() - Offset, 0, Count);
}

std::size_t TFileStream::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count) {
  if (Stream) return Stream->CopyHeld(Offset, Buffer, Count);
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

void TFileStream::CopyRange(std::int64_t Offset, std::int64_t Count, platform::TOutputFile& Destination,
                            std::vector<std::uint8_t>& Buffer, const TCopyProgress& OnChunk) {
  if (!File) throw EReadError();  // what an input read once held is gone
  std::int64_t copied = 0;
  // A kernel's copy leaves the bytes unseen by a file that hashes them.
  const auto page = static_cast<std::int64_t>(platform::TInputFile::MapAlignment());
  bool inKernel = Count >= KernelCopyFrom && Offset % page == 0 && !Destination.Hashing() &&
                  CopyingByKernel.load(std::memory_order_relaxed);
  // Room set aside before a long run of writes, as the kernel's copy sets
  // it aside: a 512 MiB stream was written in 0.115 s, 0.147 s without.
  if (!inKernel && Count >= KernelCopyFrom) Destination.SetAside(Destination.Size() + Count);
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
