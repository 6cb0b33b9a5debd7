// Where a page's packets begin, and what the packets of one logical stream
// have in common where they begin: the bits of their first two bytes that
// every data packet of the stream's proven pages showed alike (a Vorbis
// audio packet's type bit, an Opus packet's configuration, a FLAC frame's
// sync code, a Speex frame's mode). A cluster put in the middle of a cut
// page must hold, at each place the page's segment table says a packet
// begins, a packet start the stream's own packets make likely: a cluster of
// another file or of old data mostly does not. Learnt from the stream's own
// bytes, never assumed from its codec, so that a stream whose packets share
// no bits (random or scrambled data) filters nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "carving/format/ogg_page.h"

namespace quillfen {

// A packet that begins on a page: its offset in the page and the bytes of
// it the page holds.
struct TPacketStart {
  std::int64_t Offset = 0;
  std::int64_t Held = 0;
};

// The packets that begin on the page Header, whose segment table is Table
// (Header.SegmentCount bytes), holding at least one byte of it.
std::vector<TPacketStart> PacketStartsOf(const ogg::TPageHeader& Header, std::span<const std::uint8_t> Table);

// Bits of the first bytes of a logical stream's data packets.
class TPacketStartBits {
 public:
  // Takes the packets of Page, a whole page of the stream, where it holds
  // data packets (a granule position above zero): header packets are not
  // like them.
  void Learn(std::span<const std::uint8_t> Page, const ogg::TPageHeader& Header);

  // Whether packet starts are told apart at all: enough were learnt and
  // some bits were alike in all of them.
  bool Tells() const;
  // Whether Bytes, Count of them, may begin a packet of the stream (the
  // bits known alike match); true where it does not tell.
  bool MayBegin(const std::uint8_t* Bytes, std::int64_t Count) const;
  // Whether it learnt as much as it needs: its stream's pages need not be read any more.
  bool Learnt() const;

 private:
  static constexpr int BytesKept = 2;
  std::array<std::uint8_t, BytesKept> All{0xFF, 0xFF};  // the bits set in every packet start
  std::array<std::uint8_t, BytesKept> Any{0, 0};        // the bits set in any
  std::array<int, BytesKept> Counts{0, 0};
};

// What the logical streams of one stream being put together have taught,
// by serial.
class TPacketModels {
 public:
  void Learn(std::span<const std::uint8_t> Page, const ogg::TPageHeader& Header);
  // The stream's bits for Serial, or null where none were learnt.
  const TPacketStartBits* Of(std::uint32_t Serial) const;
  // Whether Serial has learnt as much as it needs; its pages need not be read.
  bool Learnt(std::uint32_t Serial) const;

 private:
  std::vector<std::pair<std::uint32_t, TPacketStartBits>> Models;
};

// Gives what a stream's packets begin with, learning it (reading its pages)
// only when first asked: most stops are joined without it.
class TPacketSource {
 public:
  virtual ~TPacketSource() = default;
  virtual const TPacketModels& Models() = 0;
};

}  // namespace quillfen
