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

nlohmann::ordered_json OrNull(const std::optional<double>& Value) { return Value ? nlohmann::ordered_json(*Value) : nullptr; }

nlohmann::ordered_json LogicalStreamJson(const TLogicalStream& Logical) {
  const TCodec codec = Logical.Header.Codec;
  nlohmann::ordered_json json = {{"serial", Logical.Serial}, {"codec", CodecName(codec)}};
  if (IsAudioCodec(codec) || codec == cdTheora) json["duration"] = OrNull(Logical.Duration());
  if (codec == cdTheora) {
    const std::optional<std::int64_t> frames = Logical.Frames();
    json["frames"] = frames ? nlohmann::ordered_json(*frames) : nullptr;
    json["frame_rate"] = OrNull(Logical.FrameRate());
  }
  if (codec == cdUnknown) json["head"] = Hexadecimal(Logical.Head.data(), Logical.HeadSize);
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

}  // namespace

nlohmann::ordered_json StreamJson(const std::string& Input, std::int32_t Number, std::int64_t Start, std::int64_t Size,
                          const std::string& Path, const TStreamContent& Content) {
  nlohmann::ordered_json logical = nlohmann::ordered_json::array();
  for (const TLogicalStream& stream : Content.Streams) logical.push_back(LogicalStreamJson(stream));
  return {{"input", Input},       {"number", Number},
          {"start", Start},       {"size", Size},
          {"path", Path},         {"complete", Content.Complete()},
          {"logical_streams", logical}, {"pieces", PiecesJson(Content.Pieces)}};
}

std::string JsonLine(const nlohmann::ordered_json& Json) {
  return Json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quillfen::cli
