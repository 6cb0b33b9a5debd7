// The application object's rules for the title and the text of its error
// box, the same for every window toolkit. Texts are UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quillfen {

// The application's title from its executable file's name: FileName cut at
// its first "." and in lower case from its second character on, so
// "QUILLFEN.Bin" gives "Quillfen". LowerCase lowers a UTF-8 text as the
// platform does.
std::string ApplicationTitle(std::string_view FileName, std::string (*LowerCase)(std::string_view));

// Message with a full stop appended when its last character sorts after ".",
// so that sentences end in one while "!" or an existing "." stay as they are.
std::string MessageWithFullStop(std::string_view Message);

}  // namespace quillfen
