// Stream descriptions packed into a few bytes each, while they wait for the
// extraction: a million small streams found must cost little more than
// their records (most hold one logical stream and no damage, about ten
// bytes packed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "carving/format/stream_content.h"

namespace quillfen {

// Appends Content, the description of a stream Size bytes long, to Bytes.
void PackContent(const TStreamContent& Content, std::int64_t Size, std::deque<std::uint8_t>& Bytes);

// The description PackContent packed at Bytes[At] for a stream of Size
// bytes, without pieces; sets End, unless it is null, to the index right
// after it.
TStreamContent UnpackContent(const std::deque<std::uint8_t>& Bytes, std::size_t At, std::int64_t Size,
                             std::size_t* End = nullptr);

}  // namespace quillfen
