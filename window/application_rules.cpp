#include "window/application_rules.h"

#include <algorithm>

namespace quillfen {
namespace {

// The length of the UTF-8 sequence that starts with Lead.
std::size_t SequenceLength(unsigned char Lead) {
  if (Lead >= 0xF0) return 4;
  if (Lead >= 0xE0) return 3;
  if (Lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string ApplicationTitle(std::string_view FileName, std::string (*LowerCase)(std::string_view)) {
  const std::string_view name = FileName.substr(0, FileName.find('.'));
  if (name.empty()) return {};
  const std::size_t first = std::min(SequenceLength(static_cast<unsigned char>(name.front())), name.size());
  return std::string(name.substr(0, first)) + LowerCase(name.substr(first));
}

std::string MessageWithFullStop(std::string_view Message) {
  // Bytes compare like characters here: every byte of a character past
  // U+007F sorts after ".", as the character itself does.
  std::string shown(Message);
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
  return shown;
}

}  // namespace quillfen
