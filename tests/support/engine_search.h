// Runs the engine's search over bytes and reports it the way the reference
// model does.
#pragma once

#include <cstddef>
#include <string>

#include "carving/file_stream.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/reference_model.h"

namespace quillfen::test {

// Throws what the search throws.
ModelResult EngineSearch(const Bytes& Input, std::size_t WindowSize, TInputAccess Access = iaMapped);
// The same over the file Path.
ModelResult EngineSearchFile(const std::string& Path, std::size_t WindowSize, TInputAccess Access = iaMapped);

}  // namespace quillfen::test
