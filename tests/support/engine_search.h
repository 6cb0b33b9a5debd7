// Runs the engine's search over bytes and reports it the way the reference
// model does.
#pragma once

#include <cstddef>

#include "support/ogg_builder.h"
#include "support/reference_model.h"

namespace quillfen::test {

ModelResult EngineSearch(const Bytes& Input, std::size_t BlockSize);

}  // namespace quillfen::test
