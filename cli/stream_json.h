// One stream as a JSON record, for report.jsonl and the JSON Lines of
// --json, and the texts both listings share.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "carving/format/stream_content.h"
#include "report/stream_state.h"

namespace quillfen::cli {

// Text as JSON: a string when it is valid UTF-8, otherwise an array of its
// byte values (0 to 255), so that a path that is not UTF-8 reads back exactly.
nlohmann::ordered_json TextJson(const std::string& Text);

// Text as TextJson wrote it, read back: a string, or an array of byte
// values; "" for anything else.
std::string TextOfJson(const nlohmann::json& Json);

// What of a stream is lost or damaged, as the listing and the records say
// it (report/stream_state.h).
using report::StreamState;

// What the run tells of one stream, besides its content.
struct TStreamFacts {
  std::string Input;  // as the listing names it
  std::int32_t Number = 0;
  std::int64_t Start = 0;
  std::int64_t Size = 0;
  std::string Path;  // the file, as the listing names it
  std::string File;  // the file, relative to the output folder
  bool Written = false;  // false in a dry run and for a stream left out
  // Why a stream left out was not written, as said on standard error; "" for
  // none.
  std::string Reason;
  // False where the run told no content of the stream: what it holds is
  // not known, and the record says null for it.
  bool Described = true;
};

// The path of containers a stream lies in, outermost first: [{"offset",
// "format", "entry", "method"}, ...], offset the container's in the bytes
// it lies in, entry the name it gives what it holds (null for none).
nlohmann::ordered_json InsideJson(const TContainerPath& Path);

// {"record": "stream", "input", "number", "start", "size", "path", "file",
// "written", "reason" (only for a stream left out), "state", "complete",
// "missing": ["head"?, "end"?], "damaged": [{"damage", "serial", "pages",
// "missing_pages"?, "file", "input"}, ...], "logical_streams": [{"serial",
// "codec", "duration", "first_page_sequence", "last_page_sequence",
// "continues"?}, ...],
// "pieces": [[start, size], ...]}. Each damaged span names its kind
// ("checksum", "missing-pages" or "not-pages"), its logical stream, the
// sequence numbers of the pages concerned as [first, last], for missing
// pages also those missing as [first, last] (null where the numbers go
// back), and its bytes as [start, end) in the file and in the input (null
// where a byte lies in no run of the input). A duration
// is in seconds, null when the stream does not tell it; video adds "frames"
// and "frame_rate", an unknown codec "head": the first 8 bytes of its first
// packet in hexadecimal; a logical stream that Content.Continues names adds
// "continues": {"number", "file", "pages_lost": [first, last], or [] where
// none is lost whole}. The pieces are where the stream's bytes lie in the
// input, in stream order; each after the first names the rule that joined
// it, [start, size, rule] with rule "checksum", "zeros" or "boundary", and a
// run of zeros has start null. A file that hashed its bytes (--hash) adds
// "hashes": {"md5", "sha1", "sha256"}, those asked for, each in lowercase
// hexadecimal. A stream not described has null for each
// field from "state" on. The record on one line, as JsonLine writes the
// other records.
std::string StreamJsonLine(const TStreamFacts& Facts, const TStreamContent& Content);

// {"record": "earlier", "input", "file", "size", "pieces"}: a file that an
// earlier run wrote into the output folder, told by a run that continued
// it (--resume) and was stopped before it could take the file up as its
// own or remove it, so that the next run knows it as one of theirs. File
// is below the output folder; the pieces as in a stream's record.
std::string EarlierFileJsonLine(const std::string& Input, const std::string& File, std::int64_t Size,
                                const TStreamPieces& Pieces);

// The pieces of a stream's record ("pieces"), read back; none for null or
// anything that is no list of pieces.
TStreamPieces PiecesOfJson(const nlohmann::json& Json);

// Json on one line. Paths come as TextJson made them; any other text that
// is not UTF-8 (a message naming a path) gets U+FFFD for its stray bytes.
std::string JsonLine(const nlohmann::ordered_json& Json);

}  // namespace quillfen::cli
