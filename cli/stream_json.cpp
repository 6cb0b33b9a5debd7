#include "cli/stream_json.h"

namespace quillfen::cli {
namespace {

std::string Hexadecimal(const std::uint8_t* Bytes, std::size_t Count) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < Count; ++i) {
    text += Digits[Bytes[i] >> 4];
    text += Digits[Bytes[i] & 0x0F];
  }
  return text;
}

// The length of the UTF-8 sequence that starts Text at At, or 0 when none
// does: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t Utf8SequenceAt(const std::string& Text, std::size_t At) {
  const auto byte = [&Text](std::size_t Index) { return static_cast<std::uint8_t>(Text[Index]); };
  const std::uint8_t lead = byte(At);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (At + length > Text.size()) return 0;
  if (byte(At + 1) < low || byte(At + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(At + i) < 0x80 || byte(At + i) > 0xBF) return 0;
  }
  return length;
}

bool IsUtf8(const std::string& Text) {
  for (std::size_t at = 0; at < Text.size();) {
    const std::size_t length = Utf8SequenceAt(Text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

nlohmann::ordered_json OrNull(const std::optional<double>& Value) {
  return Value ? nlohmann::ordered_json(*Value) : nullptr;
}

nlohmann::ordered_json LogicalStreamJson(const TLogicalStream& Logical) {
  const TCodec codec = Logical.Header.Codec;
  nlohmann::ordered_json json = {
      {"serial", Logical.Serial}, {"codec", CodecName(codec)}, {"duration", OrNull(Logical.Duration())}};
  if (IsVideoCodec(codec)) {
    const std::optional<std::int64_t> frames = Logical.Frames();
    json["frames"] = frames ? nlohmann::ordered_json(*frames) : nullptr;
    json["frame_rate"] = OrNull(Logical.FrameRate());
  }
  if (codec == cdUnknown) json["head"] = Hexadecimal(Logical.Head.data(), Logical.HeadSize);
  json["first_page_sequence"] = Logical.FirstSequence;
  json["last_page_sequence"] = Logical.LastSequence;
  return json;
}

const char* RuleName(TJoinRule Rule) {
  switch (Rule) {
    case jrChecksum: return "checksum";
    case jrZeros: return "zeros";
    case jrBoundary: return "boundary";
    case jrNone: break;
  }
  return "";
}

nlohmann::ordered_json PiecesJson(const TStreamPieces& Pieces) {
  nlohmann::ordered_json pieces = nlohmann::ordered_json::array();
  for (const TStreamPiece& piece : Pieces) {
    nlohmann::ordered_json json = {piece.IsZeroRun() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(piece.Start),
                                   piece.Size};
    if (piece.JoinedBy != jrNone) json.push_back(RuleName(piece.JoinedBy));
    pieces.push_back(json);
  }
  return pieces;
}

bool HeadLost(const TStreamContent& Content) {
  for (const TLogicalStream& logical : Content.Streams) {
    if (!logical.Begun) return true;
  }
  return Content.Streams.empty();
}

bool EndLost(const TStreamContent& Content) {
  for (const TLogicalStream& logical : Content.Streams) {
    if (!logical.Ended) return true;
  }
  return Content.Streams.empty();
}

}  // namespace

nlohmann::ordered_json TextJson(const std::string& Text) {
  if (IsUtf8(Text)) return Text;
  nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
  for (const char byte : Text) bytes.push_back(static_cast<std::uint8_t>(byte));
  return bytes;
}

std::string StreamState(const TStreamContent& Content) {
  const bool head = HeadLost(Content);
  const bool end = EndLost(Content);
  if (head && end) return "no-head+cut-end";
  if (head) return "no-head";
  if (end) return "cut-end";
  return "complete";
}

nlohmann::ordered_json StreamJson(const TStreamFacts& Facts, const TStreamContent& Content) {
  nlohmann::ordered_json missing = nlohmann::ordered_json::array();
  if (HeadLost(Content)) missing.push_back("head");
  if (EndLost(Content)) missing.push_back("end");
  nlohmann::ordered_json logical = nlohmann::ordered_json::array();
  for (const TLogicalStream& stream : Content.Streams) logical.push_back(LogicalStreamJson(stream));
  return {{"record", "stream"},
          {"input", TextJson(Facts.Input)},
          {"number", Facts.Number},
          {"start", Facts.Start},
          {"size", Facts.Size},
          {"path", TextJson(Facts.Path)},
          {"file", TextJson(Facts.File)},
          {"written", Facts.Written},
          {"state", StreamState(Content)},
          {"complete", Content.Complete()},
          {"missing", missing},
          {"logical_streams", logical},
          {"pieces", PiecesJson(Content.Pieces)}};
}

std::string JsonLine(const nlohmann::ordered_json& Json) {
  return Json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quillfen::cli
