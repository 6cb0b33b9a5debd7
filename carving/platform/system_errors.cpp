/*
 * Trims the end of a text in place, one character at a time.
 */
#include "carving/platform/system_errors.h"

namespace quillfen::platform {

std::string WithoutTrailingStops(std::string Text) {
  // Emptiness is tested first, since back() on an empty string is undefined; "..." comes out
  // empty.
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\n' || Text.back() == '\r' || Text.back() == '.')) {
    Text.pop_back();
  }
  return Text;
}

}  // namespace quillfen::platform
