// Processors without a vector kernel here: the scalar search alone.
#include "carving/search/signatures.h"

namespace quillfen {

std::vector<TSignatureKernel> SignatureKernels() { return {{"scalar", FindSignatureScalar}}; }

}  // namespace quillfen
