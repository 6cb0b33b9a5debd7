/*
 * Slides a buffer of fixed size forward over an input that arrives in order. View has ReadUpTo
 * append bytes until the range asked for is there; when room runs short, LetGo passes held bytes
 * to the drain and shifts the rest to the front. WindowStart + Length is how far the input has
 * been read, and the other offsets are checked against it. HoldFrom and Release bracket the stream
 * that is drained.
 */
#include "carving/input/stream_window.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quillfen {
namespace {

// How long one read waits before the host hears from the run.
constexpr int WaitMilliseconds = 100;

// Less room than this at the window's end, and what lies before the
// look-back is let go before the next read: reads stay large.
constexpr std::size_t SmallestRead = std::size_t{64} << 10;

}  // namespace

// A WindowSize of 0 counts as 1, so that Buffer is longer than the look-back and View can ask for
// at least a byte.
TStreamWindow::TStreamWindow(std::unique_ptr<platform::TSequentialInput> Input, TStreamDrain& Drain,
                             TReadHook WhileWaiting, std::size_t WindowSize, std::size_t LookBack)
    : Input(std::move(Input)),
      Drain(Drain),
      WhileWaiting(std::move(WhileWaiting)),
      LookBack(LookBack),
      Buffer(std::max<std::size_t>(WindowSize, 1) + LookBack) {}

std::span<const std::uint8_t> TStreamWindow::View(std::int64_t Offset, std::size_t Count) {
  if (Offset < 0) return {};
  if (Offset < WindowStart) throw std::logic_error("the search looked back past the window of an input read once");
  // The window holds no more than its size beyond the look-back.
  const std::size_t wanted = std::min(Count, Buffer.size() - LookBack);
  const std::int64_t end = WindowStart + static_cast<std::int64_t>(Length);
  if (Offset + static_cast<std::int64_t>(wanted) > end) ReadUpTo(Offset, Offset + static_cast<std::int64_t>(wanted));
  const auto skipped = static_cast<std::size_t>(Offset - WindowStart);
  if (skipped >= Length) return {};
  return {Buffer.data() + skipped, Length - skipped};
}

bool TStreamWindow::Holds(std::int64_t Offset, std::size_t Count) const {
  return Offset >= WindowStart &&
         Offset - WindowStart + static_cast<std::int64_t>(Count) <= static_cast<std::int64_t>(Length);
}

std::int64_t TStreamWindow::Room(std::int64_t Offset, std::int64_t Count) {
  if (Offset < 0 || Count <= 0) return 0;
  return std::min<std::int64_t>(static_cast<std::int64_t>(View(Offset, static_cast<std::size_t>(Count)).size()),
                                Count);
}

std::size_t TStreamWindow::CopyHeld(std::int64_t Offset, void* Into, std::size_t Count) const {
  if (Offset < WindowStart || Offset >= WindowStart + static_cast<std::int64_t>(Length)) return 0;
  const auto skipped = static_cast<std::size_t>(Offset - WindowStart);
  const std::size_t copied = std::min(Count, Length - skipped);
  std::memcpy(Into, Buffer.data() + skipped, copied);
  return copied;
}

void TStreamWindow::ReadUpTo(std::int64_t Offset, std::int64_t Until) {
  while (!Ended && WindowStart + static_cast<std::int64_t>(Length) < Until) {
    if (Buffer.size() - Length < SmallestRead) {
      // Keeps a look-back before the offset asked for, or before the end of the bytes read if that
      // comes first. With a look-back of 256 KiB and Offset at 4200 KiB, already read, bytes from
      // 3944 KiB on stay.
      LetGo(std::min(Offset, WindowStart + static_cast<std::int64_t>(Length)) - static_cast<std::int64_t>(LookBack));
    }
    // View asks for at most Buffer's size less the look-back, so LetGo leaves room. The read needs
    // some, as a result of 0 is taken for the end.
    if (Length == Buffer.size()) throw std::logic_error("the window of an input read once is full");
    const std::int64_t got = Input->Read(Buffer.data() + Length, Buffer.size() - Length, WaitMilliseconds);
    if (got == platform::TSequentialInput::NothingYet) {
      if (WhileWaiting && !WhileWaiting()) throw TReadAbandoned();
    } else if (got == 0) {
      Ended = true;
      MetEnd = true;
    } else {
      if (Digester) Digester->Update(Buffer.data() + Length, static_cast<std::size_t>(got));
      Length += static_cast<std::size_t>(got);
    }
  }
}

void TStreamWindow::HashWith(const platform::TDigestKinds& Kinds) {
  if (!Kinds.empty()) Digester = std::make_unique<platform::TDigester>(Kinds);
}

std::optional<platform::TDigests> TStreamWindow::Digests() {
  if (!Digester || !MetEnd) return std::nullopt;
  platform::TDigests digests = Digester->Finish();
  // Dropping the finished digester makes a second call return none.
  Digester.reset();
  return digests;
}

void TStreamWindow::LetGo(std::int64_t KeepFrom) {
  const std::int64_t end = WindowStart + static_cast<std::int64_t>(Length);
  // Near the start KeepFrom can be negative; clamped to WindowStart, it lets nothing go.
  const std::int64_t newStart = std::clamp(KeepFrom, WindowStart, end);
  if (newStart == WindowStart) return;
  // Must come before the move below overwrites these bytes. With WindowStart 1000, Drained 1200
  // and newStart 1500, bytes 1200 to 1499 are taken from Buffer + 200. Raising Drained to newStart
  // keeps it from falling behind the window.
  if (HeldFrom >= 0 && newStart > Drained) {
    Drain.Take(Drained, {Buffer.data() + (Drained - WindowStart), static_cast<std::size_t>(newStart - Drained)});
    Drained = newStart;
  }
  const auto dropped = static_cast<std::size_t>(newStart - WindowStart);
  std::memmove(Buffer.data(), Buffer.data() + dropped, Length - dropped);
  Length -= dropped;
  WindowStart = newStart;
}

void TStreamWindow::HoldFrom(std::int64_t Start) {
  if (Start < WindowStart) throw std::logic_error("a stream held from bytes an input read once has let go");
  HeldFrom = Start;
  Drained = Start;
}

void TStreamWindow::Release(std::int64_t End) {
  if (HeldFrom < 0) return;
  const std::int64_t start = HeldFrom;
  // Cleared before the checks, so that nothing stays held even when one of them throws.
  HeldFrom = -1;
  if (End <= start) {
    // Bytes already drained cannot be taken back, so a hold can be dropped only while none have
    // gone.
    if (Drained > start) throw std::logic_error("bytes of no stream went to the drain");
    return;
  }
  if (End < Drained || End > WindowStart + static_cast<std::int64_t>(Length)) {
    throw std::logic_error("a stream of an input read once ends where its window no longer holds it");
  }
  if (End > Drained) {
    Drain.Take(Drained, {Buffer.data() + (Drained - WindowStart), static_cast<std::size_t>(End - Drained)});
  }
  Drain.End(End);
}

}  // namespace quillfen
