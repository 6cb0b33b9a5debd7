// TStreamWindow: the window of an input that can be read only once, in
// order (sequential_input.h), for a TFileStream over it.
//
// The window holds the bytes the search looks at and a look-back before
// them, and lets go of what lies further back. The search looks back at
// most one page from an offset it asked for before: from the page after a
// damaged one, which shows whether the damaged page belongs to the stream,
// back to the damaged page, where the stream then ends and the search goes
// on. The look-back is a few largest pages. Memory stays at the window's
// size whatever the input's size.
//
// Bytes the run still wants when they leave, the pages of a stream being
// walked (HoldFrom), go to a drain first, in order and each once, so that a
// stream of any size is written while it is walked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "carving/input/read_hooks.h"
#include "carving/platform/digests.h"
#include "carving/platform/sequential_input.h"

namespace quillfen {

// Takes the bytes of the streams an input read once is walked over, as they
// leave its window.
class TStreamDrain {
 public:
  virtual ~TStreamDrain() = default;

  // The next bytes of the stream held, which starts at the offset given to
  // HoldFrom; Offset is the first one's offset in the input.
  virtual void Take(std::int64_t Offset, std::span<const std::uint8_t> Bytes) = 0;
  // The stream held ends at End: every byte of it has been taken.
  virtual void End(std::int64_t End) = 0;
};

class TStreamWindow {
 public:
  // The size an input is taken to have until its end has been met.
  static constexpr std::int64_t UnknownSize = std::numeric_limits<std::int64_t>::max() / 4;
  // Well over the search's look-back.
  static constexpr std::size_t DefaultLookBack = std::size_t{256} << 10;
  static constexpr std::size_t DefaultWindowSize = std::size_t{4} << 20;
  // Enough for the largest view the search asks for: a page, and the few
  // bytes before it where its checksum starts.
  static constexpr std::size_t SmallestWindowSize = std::size_t{128} << 10;

  // Reads Input into a window of WindowSize bytes beyond LookBack: the
  // search needs SmallestWindowSize, inputs of small pages less. While Input
  // has nothing to give, calls WhileWaiting about ten times a second; when
  // it answers not to go on, the wait and the read are abandoned
  // (TReadAbandoned). Drain must outlive the window.
  TStreamWindow(std::unique_ptr<platform::TSequentialInput> Input, TStreamDrain& Drain,
                TReadHook WhileWaiting, std::size_t WindowSize = DefaultWindowSize,
                std::size_t LookBack = DefaultLookBack);

  TStreamWindow(const TStreamWindow&) = delete;
  TStreamWindow& operator=(const TStreamWindow&) = delete;

  // The bytes read in all once the input has ended (or Stop was called);
  // UnknownSize until then.
  std::int64_t Size() const { return Ended ? WindowStart + static_cast<std::int64_t>(Length) : UnknownSize; }
  bool SizeKnown() const { return Ended; }

  // As TFileStream::View: the bytes from Offset on that the window holds,
  // at least Count of them (at most the window's size) unless the input
  // ends first. Reads on as far as that takes. Offset must not lie further
  // back than the look-back from any offset asked for before
  // (std::logic_error otherwise).
  std::span<const std::uint8_t> View(std::int64_t Offset, std::size_t Count);
  bool Holds(std::int64_t Offset, std::size_t Count) const;
  // How many of Count bytes from Offset on the input has: Count, unless it
  // ends first. Reads on as far as that takes.
  std::int64_t Room(std::int64_t Offset, std::int64_t Count);
  // Copies what the window holds of Count bytes at Offset; returns how many.
  std::size_t CopyHeld(std::int64_t Offset, void* Buffer, std::size_t Count) const;

  // From now on, bytes from Start on that leave the window go to the drain.
  void HoldFrom(std::int64_t Start);
  // The bytes held are a stream that ends at End: those not yet drained go
  // to the drain, which then hears that the stream ends. An End at the
  // start held drains nothing: no stream. Nothing is held after.
  void Release(std::int64_t End);

  // Reads no more: the input ends where the reading came to.
  void Stop() { Ended = true; }

  // From now on, every byte read is hashed with Kinds as it arrives. Throws
  // EDigestError as TDigester does. Called before the first read.
  void HashWith(const platform::TDigestKinds& Kinds);
  // The digests of every byte of the input, once the reading has met its
  // end; none where nothing was hashed or the reading stopped before it.
  // Once only.
  std::optional<platform::TDigests> Digests();

  bool IsSameFile(const std::string& Path) const { return Input->IsSameFile(Path); }

 private:
  // Reads until the window holds the bytes up to Until or the input ends;
  // Offset is the offset asked for, from which the look-back is kept.
  void ReadUpTo(std::int64_t Offset, std::int64_t Until);
  // Lets the bytes before KeepFrom go, draining those held.
  void LetGo(std::int64_t KeepFrom);

  std::unique_ptr<platform::TSequentialInput> Input;
  TStreamDrain& Drain;
  const TReadHook WhileWaiting;
  const std::size_t LookBack;
  std::vector<std::uint8_t> Buffer;  // its size is the window's: never grown
  std::int64_t WindowStart = 0;      // the offset of Buffer[0]
  std::size_t Length = 0;            // the bytes held
  bool Ended = false;
  bool MetEnd = false;  // the input told its end, not Stop
  std::unique_ptr<platform::TDigester> Digester;
  std::int64_t HeldFrom = -1;  // the start of the stream held, or -1
  std::int64_t Drained = 0;    // the held bytes before this went to the drain
};

}  // namespace quillfen
