// A line of JSON written value by value, byte for byte as nlohmann's dump
// writes the same values on one line: for records made by the thousand,
// where building a tree of values first costs more than the rest of a
// stream's listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillfen::cli {

class TJsonWriter {
 public:
  // Objects and arrays: Open('{') ... Close('}'); inside an object each
  // value follows its Key.
  void Open(char Bracket);
  void Close(char Bracket);
  void Key(std::string_view Name);

  // Text, which must be valid UTF-8.
  void String(std::string_view Text);
  void Integer(std::int64_t Value);
  void Bool(bool Value);
  void Null();
  // A number, or null when there is none (or it is not finite).
  void Number(std::optional<double> Value);

  std::string Take() { return std::move(Line); }

 private:
  // A comma, unless the value opens its object or array or follows a key.
  void Separate();

  std::string Line;
  bool First = true;
};

}  // namespace quillfen::cli
