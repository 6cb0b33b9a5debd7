// The window holds texts as the system does, in UTF-16; the engine and the
// shared design take UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quillfen {

std::wstring Widen(std::string_view Text);
std::string Narrow(std::wstring_view Text);

}  // namespace quillfen
