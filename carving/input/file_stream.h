// TFileStream: the carving run's read-only view of its input file.
//
// The one place that reads the input. Sizes and positions are signed 64-bit.
// Moves never fail, also past the end; only a later read does. Reads are
// exact: a read that gets fewer bytes than asked throws EReadError.
//
// The stream sees the file through one window at a time, mapped into memory
// where the system can and read into a buffer where not; the window slides
// along as the run asks for bytes further on, so that a multi-gigabyte input
// costs no more memory than one window, and the search looks at the bytes
// where they lie, without copying them.
//
// An input that can be read only once, in order (standard input, a pipe),
// is seen through a TStreamWindow instead (stream_window.h): the same views,
// as far back as the search looks, and a size unknown until its end.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "carving/core/input_access.h"
#include "carving/input/stream_window.h"
#include "carving/input/unreadable_areas.h"
#include "carving/input/window_reader.h"
#include "carving/platform/input_file.h"
#include "carving/platform/output_file.h"

namespace quillfen {

// Told the bytes a copy has written so far, after each chunk; may throw to
// stop the copy.
using TCopyProgress = std::function<void(std::int64_t Copied)>;

enum class TSeekOrigin { soFromBeginning, soFromCurrent };

// Thrown, while the stream reads around unreadable areas, once bytes it
// handed out through a map turn out to have read as zeros because the
// device could not read them. The stream reads instead of mapping from then
// on; whatever was made of the bytes handed out since the last check must
// be made again.
struct TMappedBytesUnread {};

class TFileStream {
 public:
  static constexpr std::size_t DefaultWindowSize = DefaultInputWindowSize;
  // Opens Path read-only, positioned at 0. WindowSize is the span of the
  // input held at a time (rounded to what the system maps). Throws
  // EFOpenError when the file cannot be opened.
  explicit TFileStream(const std::string& Path, std::size_t WindowSize = DefaultWindowSize,
                       TInputAccess Access = iaMapped);
  // Sees an input read once, in order, through Stream.
  explicit TFileStream(std::unique_ptr<TStreamWindow> Stream);
  ~TFileStream();

  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // The size when the file was opened; for an input read once, its size
  // once View has met its end, and until then TStreamWindow::UnknownSize,
  // more than any input has, so that every offset lies before it.
  std::int64_t Size() const;
  bool SizeKnown() const;
  // How many of the Count bytes from Offset on the input has: Count unless
  // it ends first. An input read once reads on as far as that takes.
  std::int64_t Room(std::int64_t Offset, std::int64_t Count);
  std::int64_t Position() const { return FilePosition; }

  // Moves the position and returns the new one. Never fails.
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin);

  // Reads exactly Count bytes at the position into Buffer and moves past
  // them; a Count of 0 does nothing. Throws EReadError when fewer arrive.
  void ReadBuffer(void* Buffer, std::size_t Count);

  // The bytes from Offset on, as many as the window holds: at least Count of
  // them unless the input ends first (or the system fails the read), then
  // whatever there is, possibly none. Does not move the position. The view
  // stays valid until the next call of View, Peek or ReadBuffer.
  // Throws EReadError once bytes handed out before were lost to a file that
  // shrank under the map (TMappedBytesUnread for an unreadable area, when
  // reading around them).
  std::span<const std::uint8_t> View(std::int64_t Offset, std::size_t Count);
  // View from the position on.
  std::span<const std::uint8_t> Peek(std::size_t MinimumBytes) { return View(FilePosition, MinimumBytes); }
  // True when the window holds Count bytes from Offset on, so that a view of
  // them costs nothing.
  bool Holds(std::int64_t Offset, std::size_t Count) const;

  // The first offset at or after From that may hold a byte other than zero:
  // From itself unless it lies in a hole of a sparse file, the size when
  // only holes follow. Holes read as zeros, so skipping them skips nothing
  // but zeros.
  std::int64_t NextData(std::int64_t From) const { return File ? File->NextData(From) : From; }

  // Reads up to Count bytes at Offset into Buffer, without moving the
  // position or the window, so that several threads may read at once (from
  // a copy window that holds the bytes, else from the file); returns how many
  // arrived: fewer only at the end of the input or when the system fails the
  // read (an I/O error every time it is tried: ReadTrying). Of an input read
  // once, only what the window holds. While the stream reads around
  // unreadable areas, reads on the thread that asked for it go around them
  // too; other threads' reads fail there as ever.
  std::size_t ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count);

  // True when ReadCachedBytes can tell what the system holds in its cache.
  bool TellsCached() const { return File && File->TellsCached(); }
  // Hands Read the Count bytes from Offset on, mapped, where the system
  // holds all of them in its cache already (TInputFile::MapCached). False
  // where it does not, or cannot tell, without calling Read; false also
  // where the guard of mapped bytes struck meanwhile: what Read made of them
  // is then to be dropped. Safe on any thread; moves neither the position
  // nor the window.
  bool ReadCachedBytes(std::int64_t Offset, std::size_t Count,
                       const std::function<void(std::span<const std::uint8_t>)>& Read);

  // True unless the file has shrunk since it was opened to end before End.
  bool Reaches(std::int64_t End) const { return !File || File->Reaches(End); }

  // True when Path names this very file, also through a hard or symbolic link.
  bool IsSameFile(const std::string& Path) const;

  // An input read once is written while it is walked (stream_window.h):
  // from HoldFrom(Start) on, its bytes from Start on go to the window's
  // drain as they leave the window; Release(End) hands over the rest of the
  // stream up to End, or nothing when End is Start. Nothing for a file,
  // whose bytes stay where they are.
  void HoldFrom(std::int64_t Start);
  void Release(std::int64_t End);
  // An input read once ends where the reading came to: nothing more is read.
  void StopReading();
  // The window an input read once is seen through; null for a file.
  TStreamWindow* ReadOnceWindow() { return Stream.get(); }

  // Throws EReadError when bytes handed out so far read as zeros because the
  // file shrank under the map; TMappedBytesUnread when they did because the
  // device could not read them, while reading around unreadable areas.
  // Cheap enough to ask often.
  void CheckMappedBytes();
  // CheckMappedBytes, and throws EReadError when the file is shorter now
  // than when it was opened and bytes came through the map: what lay past
  // the new end in the last page read as zeros, without a fault.
  void CheckIntact();

  // From now on bytes that the system cannot read (an I/O error) read as
  // zeros instead of cutting a read short, and their areas are added to
  // Areas (see TAreaReader); a file that shrinks or goes fails as before.
  // Areas must outlive the stream, or the call with null that ends this.
  // Nothing for an input read once.
  void ReadAroundErrors(TUnreadableAreas* Areas);
  // Called between the reads of the file that the run's thread makes for
  // the window and for ReadAt, which are made in pieces of 128 KiB while
  // it is set, so that a stop is heeded within one read however slow the
  // device: when it answers not to go on, the read is abandoned
  // (TReadAbandoned; a window abandoned half-way holds nothing).
  // The run's thread is the one that called this last; empty for none.
  void BetweenReads(TReadHook Callback) {
    Pause = std::move(Callback);
    ReadingAround = std::this_thread::get_id();
  }
  // Called after each read around unreadable areas that may have taken
  // long (TAreaReader), and answers whether to go on as BetweenReads's does.
  // Empty for none.
  void AfterSlowReads(TReadHook Callback) { SlowReads = std::move(Callback); }
  // True when a byte of the Count bytes from Offset on lies in an unreadable
  // area found so far: what the stream handed out of it is zeros.
  bool InUnreadableArea(std::int64_t Offset, std::int64_t Count) const {
    return Unreadable != nullptr && Unreadable->Overlaps(Offset, Count);
  }
  // While reading around unreadable areas, on the thread that does: reads
  // the skipped span Span again (TAreaReader::ReadAgain) and lets go of the
  // window, which may hold zeros for sectors that read now. Returns the
  // first offset of the span that reads now, or -1.
  std::int64_t ReadAgain(const TUnreadableArea& Span, TReadAgain How);
  // Lets go of the window, so that the next view reads anew: for a caller
  // that has changed the unreadable areas.
  void ForgetWindow() { ReleaseWindow(); }

  // From now on every output the run copies from this input hashes its
  // bytes with Kinds as they are written (TOutputFile::Digests); empty for
  // none. Set before the copies begin.
  void HashOutputs(platform::TDigestKinds Kinds) { OutputKinds = std::move(Kinds); }
  const platform::TDigestKinds& OutputDigests() const { return OutputKinds; }

  // Copies Count bytes from Offset on to the end of Destination: a long
  // range that begins on a page copied by the kernel where it can (unless
  // Destination hashes what it is written), else through Buffer a MiB at a
  // time, with positioned reads of the file, so that several
  // threads may copy at once (and alongside other use of the stream); a read
  // that fails with an I/O error is tried again (ReadTrying), also where the
  // kernel's copy failed and the rest is read. Calls
  // OnChunk with the bytes copied so far after each chunk of at most a MiB;
  // OnChunk may throw to stop the copy. Throws EReadError when the input runs
  // short or a read fails, EWriteError when Destination takes fewer bytes.
  void CopyRange(std::int64_t Offset, std::int64_t Count, platform::TOutputFile& Destination,
                 std::vector<std::uint8_t>& Buffer, const TCopyProgress& OnChunk);

 private:
  // Puts the window over at least Count bytes from Offset on.
  void MoveWindow(std::int64_t Offset, std::size_t Count);
  void ReleaseWindow();
  // Has the Length bytes from Start on read into the system's cache, and
  // the window after them read meanwhile (TWindowReader).
  void FillCache(std::int64_t Start, std::size_t Length);
  // Reads Count bytes of the file from Offset on into Buffer for the run's
  // thread: around unreadable areas where it reads around them, in pieces
  // with a pause between them where BetweenReads asks for one.
  std::size_t ReadFile(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count);
  platform::TDigestKinds OutputKinds;
  std::optional<platform::TInputFile> File;  // none for an input read once
  std::unique_ptr<TStreamWindow> Stream;     // only for an input read once
  std::size_t WindowSize;
  bool Mapping;
  // Cleared once the system declines to copy from this file, so that later
  // copies (on any thread) do not ask again.
  std::atomic<bool> CopyingByKernel;
  std::int64_t FilePosition = 0;
  const std::uint8_t* WindowData = nullptr;
  std::int64_t WindowStart = 0;
  std::size_t WindowLength = 0;
  bool WindowMapped = false;
  bool MappedAny = false;  // some window was mapped since the file was opened
  std::vector<std::uint8_t> Buffer;  // the window, where it is read
  // Reads the windows into the system's cache ahead of the search, where
  // that beats the faults (TWindowReader); after File, so that it is gone
  // before the file is closed.
  std::unique_ptr<TWindowReader> Ahead;
  TUnreadableAreas* Unreadable = nullptr;  // where reads go around unreadable areas
  std::unique_ptr<TAreaReader> Around;     // reads around them
  TReadHook SlowReads;
  TReadHook Pause;  // between the run's thread's reads
  // The run's thread: its reads go around unreadable areas, and pause.
  std::thread::id ReadingAround;
};

// Has Input call Callback after its slow reads (TFileStream::AfterSlowReads)
// for as long as it lives.
class TAfterSlowReads {
 public:
  TAfterSlowReads(TFileStream& Input, TReadHook Callback) : Input(Input) {
    Input.AfterSlowReads(std::move(Callback));
  }
  ~TAfterSlowReads() { Input.AfterSlowReads({}); }
  TAfterSlowReads(const TAfterSlowReads&) = delete;
  TAfterSlowReads& operator=(const TAfterSlowReads&) = delete;

 private:
  TFileStream& Input;
};

}  // namespace quillfen
