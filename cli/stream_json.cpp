/*
 * Turns streams and earlier files into one-line JSON records, and reads texts and piece lists back
 * from such records. The stream and earlier records are written straight through TJsonWriter, key
 * by key in their final order, and Take hands over the line once the outer object is closed. Other
 * records are built as JSON values, for which TextJson and InsideJson give the same shapes as
 * WriteText and WriteInside; a change to one of a pair belongs in the other too. TextOfJson and
 * PiecesOfJson reverse WriteText and WritePieces, so the written forms are also an input format.
 */
#include "cli/stream_json.h"

#include "cli/json_writer.h"

namespace quillfen::cli {

using report::EndLost;
using report::HeadLost;

namespace {

// High half of each byte first: 0x4F gives "4f".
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
  // Plain char may be signed, and 0xC3 would then compare as a negative number.
  const auto byte = [&Text](std::size_t Index) { return static_cast<std::uint8_t>(Text[Index]); };
  const std::uint8_t lead = byte(At);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // Bounds of the second byte only; four lead bytes narrow them. ED A0 80 would spell the
  // surrogate U+D800, and fails because A0 lies above 9F.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  // C0 and C1 are left out: they could only start overlong forms of ASCII characters.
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
  // Has to come before the reads below, which would otherwise run past a text cut off in the
  // middle of a sequence.
  if (At + length > Text.size()) return 0;
  if (byte(At + 1) < low || byte(At + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(At + i) < 0x80 || byte(At + i) > 0xBF) return 0;
  }
  return length;
}

// Steps from sequence to sequence, so a stray continuation byte is met as a lead and refused. An
// empty text is valid.
bool IsUtf8(const std::string& Text) {
  for (std::size_t at = 0; at < Text.size();) {
    const std::size_t length = Utf8SequenceAt(Text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// Text as TextJson gives it.
void WriteText(TJsonWriter& Json, const std::string& Text) {
  // One bad byte turns the whole text into numbers: 'a' followed by 0xFF is written as [97,255].
  if (IsUtf8(Text)) return Json.String(Text);
  Json.Open('[');
  for (const char byte : Text) Json.Integer(static_cast<std::uint8_t>(byte));
  Json.Close(']');
}

// The earlier part that Logical continues, as Continues tells it: {"number",
// "file", "pages_lost": [from, to], or [] where no page is lost whole}.
void WriteContinues(TJsonWriter& Json, const TEarlierPart& Continues, const TPagesLost& Lost) {
  Json.Key("continues");
  Json.Open('{');
  Json.Key("number");
  Json.Integer(Continues.Number);
  Json.Key("file");
  WriteText(Json, Continues.FileName);
  Json.Key("pages_lost");
  Json.Open('[');
  // To below From stands for no page lost whole: 5 to 4 gives [], 5 to 5 gives [5,5].
  if (Lost.To >= Lost.From) {
    Json.Integer(Lost.From);
    Json.Integer(Lost.To);
  }
  Json.Close(']');
  Json.Close('}');
}

// Null when nothing is continued or when the earlier part does not list this serial. A result
// points into Continues, and also proves that it holds a value, which WriteLogicalStream relies on
// to dereference it.
const TPagesLost* LostOf(const std::optional<TEarlierPart>& Continues, std::uint32_t Serial) {
  if (!Continues) return nullptr;
  for (const TPagesLost& lost : Continues->Lost) {
    if (lost.Serial == Serial) return &lost;
  }
  return nullptr;
}

void WriteLogicalStream(TJsonWriter& Json, const TLogicalStream& Logical,
                        const std::optional<TEarlierPart>& Continues) {
  const TCodec codec = Logical.Header.Codec;
  Json.Open('{');
  Json.Key("serial");
  Json.Integer(Logical.Serial);
  Json.Key("codec");
  Json.String(CodecName(codec));
  Json.Key("duration");
  Json.Number(Logical.Duration());
  if (IsVideoCodec(codec)) {
    // A count that cannot be told keeps its key, with null, so video streams have the same fields
    // throughout.
    const std::optional<std::int64_t> frames = Logical.Frames();
    Json.Key("frames");
    if (frames) {
      Json.Integer(*frames);
    } else {
      Json.Null();
    }
    Json.Key("frame_rate");
    Json.Number(Logical.FrameRate());
  }
  if (codec == cdUnknown) {
    Json.Key("head");
    Json.String(Hexadecimal(Logical.Head.data(), Logical.HeadSize));
  }
  Json.Key("first_page_sequence");
  Json.Integer(Logical.FirstSequence);
  Json.Key("last_page_sequence");
  Json.Integer(Logical.LastSequence);
  if (const TPagesLost* lost = LostOf(Continues, Logical.Serial)) WriteContinues(Json, *Continues, *lost);
  Json.Close('}');
}

// PiecesOfJson compares against these names to read a rule back; with a name changed, piece lists
// in existing reports that use it would be refused.
const char* RuleName(TJoinRule Rule) {
  switch (Rule) {
    case jrChecksum: return "checksum";
    case jrZeros: return "zeros";
    case jrBoundary: return "boundary";
    case jrNone: break;
  }
  return "";
}

// A piece is [start, size], with the rule as third element only where one joined it:
// [[0,4096],[null,512,"zeros"]] is a piece at 0 followed by a run of zeros.
void WritePieces(TJsonWriter& Json, const TStreamPieces& Pieces) {
  Json.Open('[');
  for (const TStreamPiece& piece : Pieces) {
    Json.Open('[');
    if (piece.IsZeroRun()) {
      Json.Null();
    } else {
      Json.Integer(piece.Start);
    }
    Json.Integer(piece.Size);
    if (piece.JoinedBy != jrNone) Json.String(RuleName(piece.JoinedBy));
    Json.Close(']');
  }
  Json.Close(']');
}

const char* DamageName(TDamageKind Kind) {
  switch (Kind) {
    case dkChecksum: return "checksum";
    case dkMissingPages: return "missing-pages";
    case dkNotPages: break;
  }
  return "not-pages";
}

// Either end can be null by itself. Whether the second number is included is up to the caller:
// page ranges include it, byte ranges do not.
void WriteRange(TJsonWriter& Json, std::optional<std::int64_t> Start, std::optional<std::int64_t> End) {
  Json.Open('[');
  for (const std::optional<std::int64_t>& offset : {Start, End}) {
    if (offset) {
      Json.Integer(*offset);
    } else {
      Json.Null();
    }
  }
  Json.Close(']');
}

// A span's bytes in the input: from where its first byte lies to right
// after where its last one lies (for a span of no bytes, where the byte
// after it lies).
void WriteInputRange(TJsonWriter& Json, const TStreamContent& Content, const TDamagedSpan& Span) {
  // InputOffset answers below 0 for a byte that lies nowhere in the input.
  const auto known = [](std::int64_t Offset) { return Offset < 0 ? std::nullopt : std::optional(Offset); };
  const std::int64_t first = Content.InputOffset(Span.Start);
  if (Span.End == Span.Start) return WriteRange(Json, known(first), known(first));
  // The last byte is looked up by itself, since the byte at Span.End may belong to another piece.
  // With pieces [1000,100] and [5000,50], the span 60 to 100 ends at 1099 + 1 = 1100, not at 5000.
  const std::int64_t last = Content.InputOffset(Span.End - 1);
  WriteRange(Json, known(first), last < 0 ? std::nullopt : std::optional(last + 1));
}

void WriteDamage(TJsonWriter& Json, const TStreamContent& Content) {
  Json.Open('[');
  for (const TDamagedSpan& span : Content.Damaged) {
    Json.Open('{');
    Json.Key("damage");
    Json.String(DamageName(span.Kind));
    Json.Key("serial");
    Json.Integer(span.Serial);
    Json.Key("pages");
    WriteRange(Json, span.FirstSequence, span.LastSequence);
    if (span.Kind == dkMissingPages) {
      Json.Key("missing_pages");
      // The span names the pages on either side of the gap: 7 and 10 give [8,9], while 7 and 8
      // leave nothing between and give null. The 64-bit one keeps the sum from wrapping at the top
      // of a 32-bit sequence number.
      if (span.LastSequence > span.FirstSequence + std::int64_t{1}) {
        WriteRange(Json, span.FirstSequence + std::int64_t{1}, span.LastSequence - std::int64_t{1});
      } else {
        Json.Null();
      }
    }
    Json.Key("file");
    WriteRange(Json, span.Start, span.End);
    Json.Key("input");
    WriteInputRange(Json, Content, span);
    Json.Close('}');
  }
  Json.Close(']');
}

void WriteInside(TJsonWriter& Json, const TContainerPath& Path) {
  Json.Open('[');
  for (const TContainerStep& step : Path) {
    Json.Open('{');
    Json.Key("offset");
    Json.Integer(step.Offset);
    Json.Key("format");
    Json.String(ContainerFormatName(step.Format));
    Json.Key("entry");
    if (step.Entry.empty()) {
      Json.Null();
    } else {
      WriteText(Json, step.Entry);
    }
    Json.Key("method");
    Json.String(UnpackMethodName(step.Method));
    Json.Close('}');
  }
  Json.Close(']');
}

}  // namespace

// The counterpart of WriteInside for records built as JSON values, such as the "unpack_limits" of
// an input; keys and their order are the same.
nlohmann::ordered_json InsideJson(const TContainerPath& Path) {
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  for (const TContainerStep& step : Path) {
    steps.push_back({{"offset", step.Offset},
                     {"format", ContainerFormatName(step.Format)},
                     {"entry", step.Entry.empty() ? nlohmann::ordered_json(nullptr) : TextJson(step.Entry)},
                     {"method", UnpackMethodName(step.Method)}});
  }
  return steps;
}

nlohmann::ordered_json TextJson(const std::string& Text) {
  if (IsUtf8(Text)) return Text;
  nlohmann::ordered_json bytes = nlohmann::ordered_json::array();
  for (const char byte : Text) bytes.push_back(static_cast<std::uint8_t>(byte));
  return bytes;
}

// Each number is narrowed back to one byte, so [97,255] gives the two bytes that TextJson was
// handed.
std::string TextOfJson(const nlohmann::json& Json) {
  if (Json.is_string()) return Json.get<std::string>();
  std::string text;
  if (Json.is_array()) {
    for (const nlohmann::json& byte : Json) text += static_cast<char>(byte.get<int>());
  }
  return text;
}

std::string StreamJsonLine(const TStreamFacts& Facts, const TStreamContent& Content) {
  TJsonWriter json;
  json.Open('{');
  json.Key("record");
  json.String("stream");
  json.Key("input");
  WriteText(json, Facts.Input);
  json.Key("number");
  json.Integer(Facts.Number);
  json.Key("start");
  // Both conditions matter: front() needs a piece to exist. The flag also decides on the "inside"
  // key at the end, so "start" is taken from the first piece exactly when the container path is
  // told.
  const bool inside = !Content.Inside.empty() && !Content.Pieces.empty();
  json.Integer(inside ? Content.Pieces.front().Start : Facts.Start);
  json.Key("size");
  json.Integer(Facts.Size);
  json.Key("path");
  WriteText(json, Facts.Path);
  json.Key("file");
  WriteText(json, Facts.File);
  json.Key("written");
  json.Bool(Facts.Written);
  if (!Facts.Reason.empty()) {
    json.Key("reason");
    WriteText(json, Facts.Reason);
  }
  // These are the keys that the rest of the function writes for every described stream, in the
  // same order; a new one of that kind belongs in this list too. The optional keys are left out
  // here.
  if (!Facts.Described) {
    for (const char* field : {"state", "complete", "missing", "damaged", "logical_streams", "pieces"}) {
      json.Key(field);
      json.Null();
    }
    json.Close('}');
    return json.Take();
  }
  json.Key("state");
  json.String(StreamState(Content));
  json.Key("complete");
  json.Bool(Content.Complete());
  json.Key("missing");
  json.Open('[');
  // Both can apply at once; a stream with its two ends intact gets [].
  if (HeadLost(Content)) json.String("head");
  if (EndLost(Content)) json.String("end");
  json.Close(']');
  json.Key("damaged");
  WriteDamage(json, Content);
  json.Key("logical_streams");
  json.Open('[');
  for (const TLogicalStream& stream : Content.Streams) WriteLogicalStream(json, stream, Content.Continues);
  json.Close(']');
  json.Key("pieces");
  WritePieces(json, Content.Pieces);
  // A negative value means that no cap was met; 0 is a real offset and is written.
  if (Content.SearchCappedAt >= 0) {
    json.Key("search_capped_at");
    json.Integer(Content.SearchCappedAt);
  }
  if (!Content.Digests.empty()) {
    json.Key("hashes");
    json.Open('{');
    for (const platform::TDigest& digest : Content.Digests) {
      json.Key(platform::DigestName(digest.Kind));
      json.String(digest.Hex);
    }
    json.Close('}');
  }
  if (inside) {
    json.Key("inside");
    WriteInside(json, Content.Inside);
  }
  json.Close('}');
  return json.Take();
}

// The pieces take the same form as in a stream record, so PiecesOfJson reads either.
std::string EarlierFileJsonLine(const std::string& Input, const std::string& File, std::int64_t Size,
                                const TStreamPieces& Pieces) {
  TJsonWriter json;
  json.Open('{');
  json.Key("record");
  json.String("earlier");
  json.Key("input");
  WriteText(json, Input);
  json.Key("file");
  WriteText(json, File);
  json.Key("size");
  json.Integer(Size);
  json.Key("pieces");
  WritePieces(json, Pieces);
  json.Close('}');
  return json.Take();
}

// All or nothing: one malformed entry empties the whole result, so a caller does not take part of
// a stream's layout for all of it. An empty result can therefore also mean null, [] or a value of
// another type.
TStreamPieces PiecesOfJson(const nlohmann::json& Json) {
  TStreamPieces pieces;
  if (!Json.is_array()) return pieces;
  for (const nlohmann::json& piece : Json) {
    // The size is checked before piece[1] is touched, because indexing a const array past its end
    // is undefined.
    if (!piece.is_array() || piece.size() < 2 || piece.size() > 3 || !piece[1].is_number_integer()) return {};
    if (!piece[0].is_null() && !piece[0].is_number_integer()) return {};
    TStreamPiece read;
    read.Start = piece[0].is_null() ? TStreamPiece::ZeroRun : piece[0].get<std::int64_t>();
    read.Size = piece[1].get<std::int64_t>();
    if (piece.size() == 3) {
      for (const TJoinRule rule : {jrChecksum, jrZeros, jrBoundary}) {
        if (piece[2] == RuleName(rule)) read.JoinedBy = rule;
      }
      // A third element that matches no known name, or is no string, leaves JoinedBy at jrNone,
      // and the list is refused rather than read without its rule.
      if (read.JoinedBy == jrNone) return {};
    }
    pieces.push_back(read);
  }
  return pieces;
}

std::string JsonLine(const nlohmann::ordered_json& Json) {
  // Indent -1 keeps the record on one line, and line breaks within texts are escaped. The replace
  // handler matters: by default dump throws on text that is not UTF-8.
  return Json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quillfen::cli
