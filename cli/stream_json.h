// One stream as a JSON object, for the JSON Lines listing of --json.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "carving/format/stream_content.h"

namespace quillfen::cli {

// {"input", "number", "start", "size", "path", "complete", "logical_streams":
// [{"serial", "codec", "duration"}, ...], "pieces": [[start, size], ...]}. A
// duration is in seconds, null where the codec defines one but the stream
// does not tell it; Theora adds "frames" and "frame_rate", an unknown codec
// "head": the first 8 bytes of its first packet in hexadecimal. Each piece
// after the first names the rule that joined it, [start, size, rule] with
// rule "checksum", "zeros" or "boundary"; a run of zeros has start null.
nlohmann::ordered_json StreamJson(const std::string& Input, std::int32_t Number, std::int64_t Start, std::int64_t Size,
                          const std::string& Path, const TStreamContent& Content);

// Json on one line; bytes of paths that are not UTF-8 become U+FFFD.
std::string JsonLine(const nlohmann::ordered_json& Json);

}  // namespace quillfen::cli
