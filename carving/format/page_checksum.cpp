#include "carving/format/page_checksum.h"

#include <array>
#include <vector>

#include "carving/format/checksum_arithmetic.h"

namespace quillfen {
namespace {

// Tables[k][b]: the checksum of byte b followed by k zero bytes.
using TSliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

TSliceTables MakeSliceTables() {
  TSliceTables tables{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t value = byte << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value << 1) ^ ((value & 0x80000000u) != 0 ? ChecksumPolynomial : 0);
    tables[0][byte] = value;
  }
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (std::size_t byte = 0; byte < 256; ++byte) {
      const std::uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous << 8) ^ tables[0][previous >> 24];
    }
  }
  return tables;
}

const TSliceTables Slices = MakeSliceTables();

// The slices after eight rows of zeros, so that a byte's term can be
// looked up whether it counts or not (UpdateChecksumBelow8).
using TPaddedSlices = std::array<std::array<std::uint32_t, 256>, 16>;

TPaddedSlices MakePaddedSlices() {
  TPaddedSlices padded{};
  for (std::size_t k = 0; k < Slices.size(); ++k) padded[8 + k] = Slices[k];
  return padded;
}

const TPaddedSlices PaddedSlices = MakePaddedSlices();

std::uint32_t AppendZeroByte(std::uint32_t Checksum) { return (Checksum << 8) ^ Slices[0][Checksum >> 24]; }

// Shifts up to this many zero bytes come from one table and one multiplication;
// pages are never longer.
constexpr std::size_t ShortShifts = 1 << 16;

// x^(8n) mod the generator, for n below ShortShifts.
std::vector<std::uint32_t> MakeShortShiftPowers() {
  std::vector<std::uint32_t> powers(ShortShifts);
  powers[0] = 1;
  for (std::size_t n = 1; n < ShortShifts; ++n) powers[n] = AppendZeroByte(powers[n - 1]);
  return powers;
}

const std::vector<std::uint32_t> ShortShiftPowers = MakeShortShiftPowers();

}  // namespace

std::uint32_t ReduceProduct(std::uint32_t High, std::uint32_t Low) {
  return Low ^ Slices[3][High >> 24] ^ Slices[2][(High >> 16) & 0xFF] ^ Slices[1][(High >> 8) & 0xFF] ^
         Slices[0][High & 0xFF];
}

std::uint32_t MultiplyPlain(std::uint32_t A, std::uint32_t B) {
  std::uint64_t product = 0;
  for (int bit = 0; bit < 32; ++bit) {
    if (((A >> bit) & 1) != 0) product ^= static_cast<std::uint64_t>(B) << bit;
  }
  return ReduceProduct(static_cast<std::uint32_t>(product >> 32), static_cast<std::uint32_t>(product));
}

std::uint32_t UpdateChecksumTable(std::uint32_t Checksum, const std::uint8_t* Data, std::size_t Size) {
  for (; Size >= 8; Data += 8, Size -= 8) {
    Checksum ^= static_cast<std::uint32_t>(Data[0]) << 24 | static_cast<std::uint32_t>(Data[1]) << 16 |
                static_cast<std::uint32_t>(Data[2]) << 8 | Data[3];
    Checksum = Slices[7][Checksum >> 24] ^ Slices[6][(Checksum >> 16) & 0xFF] ^ Slices[5][(Checksum >> 8) & 0xFF] ^
               Slices[4][Checksum & 0xFF] ^ Slices[3][Data[4]] ^ Slices[2][Data[5]] ^ Slices[1][Data[6]] ^
               Slices[0][Data[7]];
  }
  for (; Size > 0; ++Data, --Size) Checksum = (Checksum << 8) ^ Slices[0][(Checksum >> 24) ^ *Data];
  return Checksum;
}

std::uint32_t UpdateChecksumBelow8(std::uint32_t Checksum, const std::uint8_t* Data, std::size_t Count) {
  // Byte i of the eight counts, looked up for the Count - 1 - i zero bytes
  // after it, where i < Count; the row for a byte past Count holds zeros.
  // The first four bytes take in the running value's bytes, as a whole
  // step's do; of a shorter step, the value's last bytes move up.
  const std::size_t row = 7 + Count;
  const auto kept = static_cast<std::uint32_t>(static_cast<std::uint64_t>(Checksum) << (8 * Count));
  return kept ^ PaddedSlices[row][Data[0] ^ (Checksum >> 24)] ^
         PaddedSlices[row - 1][Data[1] ^ ((Checksum >> 16) & 0xFF)] ^
         PaddedSlices[row - 2][Data[2] ^ ((Checksum >> 8) & 0xFF)] ^
         PaddedSlices[row - 3][Data[3] ^ (Checksum & 0xFF)] ^ PaddedSlices[row - 4][Data[4]] ^
         PaddedSlices[row - 5][Data[5]] ^ PaddedSlices[row - 6][Data[6]] ^ PaddedSlices[row - 7][Data[7]];
}

namespace {
const TChecksumUpdater ChosenUpdater = ChecksumKernels().back().Update;
const TMultiplier ChosenMultiplier = FastestMultiplier();

// x^(8 * 2^k) mod the generator, for shifts past the short ones.
std::array<std::uint32_t, 64> MakeDoublingPowers() {
  std::array<std::uint32_t, 64> powers{};
  powers[0] = PowerOfX(8);
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = MultiplyPlain(powers[k - 1], powers[k - 1]);
  return powers;
}
const std::array<std::uint32_t, 64> DoublingPowers = MakeDoublingPowers();
}  // namespace

std::uint32_t UpdateChecksum(std::uint32_t Checksum, const std::uint8_t* Data, std::size_t Size) {
  return ChosenUpdater(Checksum, Data, Size);
}

std::uint32_t ShiftChecksum(std::uint32_t Checksum, std::uint64_t ZeroBytes) {
  if (ZeroBytes < ShortShifts) return ChosenMultiplier(Checksum, ShortShiftPowers[ZeroBytes]);
  for (std::size_t k = 0; ZeroBytes != 0; ++k, ZeroBytes >>= 1) {
    if ((ZeroBytes & 1) != 0) Checksum = ChosenMultiplier(Checksum, DoublingPowers[k]);
  }
  return Checksum;
}

std::uint32_t ShiftFactor(std::uint64_t ZeroBytes) { return ShiftChecksum(1, ZeroBytes); }

std::uint32_t ShiftByFactor(std::uint32_t Checksum, std::uint32_t Factor) { return ChosenMultiplier(Checksum, Factor); }

namespace {

// x^-(8 * 2^k) mod the generator. x^-1 is (generator - 1) / x, since the
// generator's lowest coefficient is 1.
std::array<std::uint32_t, 64> MakeInverseDoublingPowers() {
  constexpr std::uint32_t inverseOfX = 0x80000000u | (ChecksumPolynomial >> 1);
  std::uint32_t inverseOfByte = 1;
  for (int i = 0; i < 8; ++i) inverseOfByte = MultiplyPlain(inverseOfByte, inverseOfX);
  std::array<std::uint32_t, 64> powers{};
  powers[0] = inverseOfByte;
  for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = MultiplyPlain(powers[k - 1], powers[k - 1]);
  return powers;
}
const std::array<std::uint32_t, 64> InverseDoublingPowers = MakeInverseDoublingPowers();

}  // namespace

std::uint32_t UnshiftChecksum(std::uint32_t Checksum, std::uint64_t ZeroBytes) {
  for (std::size_t k = 0; ZeroBytes != 0; ++k, ZeroBytes >>= 1) {
    if ((ZeroBytes & 1) != 0) Checksum = ChosenMultiplier(Checksum, InverseDoublingPowers[k]);
  }
  return Checksum;
}

}  // namespace quillfen
