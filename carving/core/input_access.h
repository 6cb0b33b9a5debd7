// How a run holds its input, as the options choose it and the input stream
// (input/file_stream.h) carries it out.
#pragma once

#include <cstddef>

namespace quillfen {

// How the stream sees its file: mapped, and copied by the system, where the
// system can; or always read into the stream's buffer and copied from there
// (the way taken where the system cannot, chosen by tests of that way).
enum TInputAccess { iaMapped, iaRead };

// The span of the input held at a time unless a run asks for another.
inline constexpr std::size_t DefaultInputWindowSize = std::size_t{16} << 20;

}  // namespace quillfen
