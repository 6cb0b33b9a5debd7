// Processors without a vector kernel here: the scalar search alone.
#include "carving/search/capture_pattern.h"

namespace quillfen {

std::vector<TPatternKernel> PatternKernels() { return {{"scalar", FindCapturePatternScalar}}; }

}  // namespace quillfen
