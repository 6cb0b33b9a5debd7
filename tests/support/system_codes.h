// The system error codes the tests expect, as each platform numbers them,
// for comparing messages with platform::SystemErrorText.
#pragma once

#include <cerrno>

namespace quillfen::test {

#ifdef _WIN32
inline constexpr int FileNotFoundCode = 2;  // ERROR_FILE_NOT_FOUND
inline constexpr int PathNotFoundCode = 3;  // ERROR_PATH_NOT_FOUND
inline constexpr int FolderOpenedCode = 5;  // ERROR_ACCESS_DENIED
#else
inline constexpr int FileNotFoundCode = ENOENT;
inline constexpr int PathNotFoundCode = ENOENT;
inline constexpr int FolderOpenedCode = EISDIR;
#endif

}  // namespace quillfen::test
