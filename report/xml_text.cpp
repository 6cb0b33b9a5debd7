/*
 * Makes text of any bytes fit for XML. CharacterAt decodes UTF-8 one character at a time,
 * IsXmlText and TextElement step through text with it, and AppendEscaped replaces the characters
 * that have a meaning in markup.
 */
#include "report/xml_text.h"

#include <cstdint>

namespace quillfen::report {
namespace {

// Outside every range of IsXmlCharacter, so a malformed byte fails the same test as a forbidden
// control character.
constexpr char32_t NoCharacter = 0xFFFFFFFF;

// The character that starts Text at At, and its length in bytes; NoCharacter
// and a length of 1 for a byte that starts no UTF-8 sequence (no overlong
// forms, no surrogates, nothing past U+10FFFF).
char32_t CharacterAt(std::string_view Text, std::size_t At, std::size_t& Length) {
  const auto byte = [&Text](std::size_t Index) { return static_cast<std::uint8_t>(Text[Index]); };
  const std::uint8_t lead = byte(At);
  // Set before any check, so that callers move on by one byte after a failure and their loops end.
  Length = 1;
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  char32_t value = 0;
  // C0 and C1 could only begin overlong forms and are left out.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return NoCharacter;
  }
  if (At + length > Text.size()) return NoCharacter;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(At + i) & 0xC0) != 0x80) return NoCharacter;
    // Each further byte adds six bits: C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
    value = (value << 6) | (byte(At + i) & 0x3F);
  }
  // The least value that needs this length; E0 80 80 decodes to 0, below 0x800, and is refused.
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return NoCharacter;
  Length = length;
  return value;
}

// XML 1.0's Char production.
bool IsXmlCharacter(char32_t Character) {
  return Character == 0x9 || Character == 0xA || Character == 0xD || (Character >= 0x20 && Character <= 0xD7FF) ||
         (Character >= 0xE000 && Character <= 0xFFFD) || (Character >= 0x10000 && Character <= 0x10FFFF);
}

void AppendEscaped(std::string& Out, std::string_view Piece) {
  for (const char character : Piece) {
    switch (character) {
      case '&':
        Out += "&amp;";
        break;
      case '<':
        Out += "&lt;";
        break;
      case '>':
        Out += "&gt;";
        break;
      case '"':
        Out += "&quot;";
        break;
      // As references, tabs and line breaks survive a parser's normalization of attributes, and an
      // element stays on one line, which reading an earlier report back depends on.
      case '\t':
        Out += "&#9;";
        break;
      case '\n':
        Out += "&#10;";
        break;
      case '\r':
        Out += "&#13;";
        break;
      default:
        Out += character;
    }
  }
}

}  // namespace

bool IsXmlText(std::string_view Text) {
  for (std::size_t at = 0; at < Text.size();) {
    std::size_t length = 0;
    if (!IsXmlCharacter(CharacterAt(Text, at, length))) return false;
    at += length;
  }
  return true;
}

std::string Escaped(std::string_view Text) {
  std::string escaped;
  escaped.reserve(Text.size());
  AppendEscaped(escaped, Text);
  return escaped;
}

std::string HexBytes(std::string_view Text) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * Text.size());
  for (const char byte : Text) {
    // Through uint8_t, as a negative char would give a negative index.
    hex += Digits[static_cast<std::uint8_t>(byte) >> 4];
    hex += Digits[static_cast<std::uint8_t>(byte) & 0x0F];
  }
  return hex;
}

std::string TextElement(std::string_view Name, std::string_view Text, std::string_view Attributes) {
  std::string element = "<";
  element += Name;
  element += Attributes;
  if (IsXmlText(Text)) {
    element += '>';
    AppendEscaped(element, Text);
  } else {
    element += ' ';
    element += OwnPrefix;
    // The exact bytes go here because the readable text below loses some: 61 FF gives bytes="61ff"
    // and the text "a" followed by U+FFFD.
    element += ":bytes=\"" + HexBytes(Text) + "\">";
    for (std::size_t at = 0; at < Text.size();) {
      std::size_t length = 0;
      if (IsXmlCharacter(CharacterAt(Text, at, length))) {
        AppendEscaped(element, Text.substr(at, length));
      } else {
        element += "\xEF\xBF\xBD";  // U+FFFD
      }
      at += length;
    }
  }
  element += "</";
  element += Name;
  element += '>';
  return element;
}

}  // namespace quillfen::report
