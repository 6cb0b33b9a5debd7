// Processors without a vector kernel here: the table alone, and
// multiplication bit by bit.
#include "carving/format/checksum_arithmetic.h"
#include "carving/format/page_checksum.h"

namespace quillfen {

std::vector<TChecksumKernel> ChecksumKernels() { return {{"table", UpdateChecksumTable}}; }

TMultiplier FastestMultiplier() { return MultiplyPlain; }

}  // namespace quillfen
