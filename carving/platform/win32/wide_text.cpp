/*
 * Converts between UTF-8 and UTF-16 in two calls each way: the first, given no room, only
 * measures, and the second fills a string of that size.
 */
#include <windows.h>

#include "carving/platform/wide_text.h"

namespace quillfen::platform {

std::wstring Widen(std::string_view Text) {
  // The system's converters reject a length of 0, so empty text is answered here.
  if (Text.empty()) return {};
  const int size = static_cast<int>(Text.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

std::string Narrow(std::wstring_view Text) {
  if (Text.empty()) return {};
  const int size = static_cast<int>(Text.size());
  // The length is passed explicitly, so no terminator is counted.
  std::string narrow(
      static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, nullptr, 0, nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), size, narrow.data(), static_cast<int>(narrow.size()), nullptr, nullptr);
  return narrow;
}

}  // namespace quillfen::platform
