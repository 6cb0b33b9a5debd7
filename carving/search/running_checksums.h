// Checksums of byte ranges of the input near the search position.
//
// Candidate pages overlap: junk that holds a capture pattern every few bytes,
// each claiming a page of up to 64 KiB, would cost candidates times page size
// if each page were summed afresh. Here the checksum runs over the input once,
// from an origin on, and its running value is kept at every Stride-th byte;
// since the checksum is linear, the checksum of any range follows from the
// running values at its two ends, for at most 2 x (Stride - 1) bytes summed
// and one multiplication.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quillfen {

class TRunningChecksums {
 public:
  static constexpr int Stride = 8;

  // The checksum of the input's bytes [Begin, End). Window holds the input's
  // bytes from WindowStart on, up to End at least, and WindowStart is at
  // most Begin rounded down to a multiple of Stride. Ranges are expected to
  // move forward through the input; one that lies behind the kept values is
  // summed afresh.
  std::uint32_t RangeChecksum(std::int64_t Begin, std::int64_t End, std::span<const std::uint8_t> Window,
                              std::int64_t WindowStart);

 private:
  // The running value at Offset, from the kept value at or before it.
  std::uint32_t RunningValueAt(std::int64_t Offset, std::span<const std::uint8_t> Window,
                               std::int64_t WindowStart) const;
  // Keeps running values up to the Stride-th byte at or before Offset.
  void ExtendTo(std::int64_t Offset, std::span<const std::uint8_t> Window, std::int64_t WindowStart);
  std::uint32_t& Kept(std::int64_t Mark) { return Values[static_cast<std::size_t>(Mark) % Values.size()]; }
  std::uint32_t Kept(std::int64_t Mark) const { return Values[static_cast<std::size_t>(Mark) % Values.size()]; }

  // Running values at the offsets Mark x Stride, for the marks in
  // [FirstMark, EndMark), in a ring that spans more than twice the largest
  // page; the others are never read, so they start unset.
  std::array<std::uint32_t, 32768> Values;
  std::int64_t FirstMark = 0;
  std::int64_t EndMark = 0;
};

}  // namespace quillfen
