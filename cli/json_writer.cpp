/*
 * Builds the line by appending, with the flag First as the only record of where commas belong.
 * Each value calls Separate before its own text, and Key clears the way for the value after it.
 * Open('{'), Key("a"), Integer(1), Key("b"), Null(), Close('}') gives {"a":1,"b":null}.
 */
#include "cli/json_writer.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace quillfen::cli {

void TJsonWriter::Separate() {
  if (!First) Line += ',';
  First = false;
}

void TJsonWriter::Open(char Bracket) {
  Separate();
  Line += Bracket;
  First = true;
}

// The closed object or array is itself a finished value, so whatever follows it needs a comma.
void TJsonWriter::Close(char Bracket) {
  Line += Bracket;
  First = false;
}

void TJsonWriter::Key(std::string_view Name) {
  String(Name);
  Line += ':';
  First = true;
}

void TJsonWriter::String(std::string_view Text) {
  static constexpr char Digits[] = "0123456789abcdef";
  Separate();
  Line += '"';
  for (const char c : Text) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters below.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\b': Line += "\\b"; break;
      case '\t': Line += "\\t"; break;
      case '\n': Line += "\\n"; break;
      case '\f': Line += "\\f"; break;
      case '\r': Line += "\\r"; break;
      case '"': Line += "\\\""; break;
      case '\\': Line += "\\\\"; break;
      default:
        if (byte <= 0x1F) {
          Line += "\\u00";
          Line += Digits[byte >> 4];
          Line += Digits[byte & 0x0F];
        } else {
          Line += c;
        }
    }
  }
  Line += '"';
}

void TJsonWriter::Integer(std::int64_t Value) {
  Separate();
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, Value).ptr;
  Line.append(digits, end);
}

void TJsonWriter::Bool(bool Value) {
  Separate();
  Line += Value ? "true" : "false";
}

void TJsonWriter::Null() {
  Separate();
  Line += "null";
}

void TJsonWriter::Number(std::optional<double> Value) {
  // The library's own shortest form ("0.5", "2.0", "1e-05"); a few per record.
  if (!Value) return Null();
  // Comes after the null case because Null separates for itself; a second call would add a stray
  // comma.
  Separate();
  Line += nlohmann::json(*Value).dump();
}

}  // namespace quillfen::cli
