// Windows only: texts between the engine's UTF-8 and the system's UTF-16,
// for the Windows side of the platform seam and the Windows hosts. Invalid
// sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace quillfen::platform {

std::wstring Widen(std::string_view Text);
std::string Narrow(std::wstring_view Text);

}  // namespace quillfen::platform
