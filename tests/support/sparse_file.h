// Files with holes, so that inputs of many GiB cost no disk.
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/ogg_builder.h"

namespace quillfen::test {

// Makes Path a file of Size bytes that are all holes (read as zeros),
// replacing any file there. Throws std::runtime_error on failure.
void MakeSparseFile(const std::string& Path, std::int64_t Size);

// Writes Data at Offset into the existing file Path, leaving the rest as it
// is. Throws std::runtime_error on failure.
void WriteAt(const std::string& Path, std::int64_t Offset, const Bytes& Data);

}  // namespace quillfen::test
