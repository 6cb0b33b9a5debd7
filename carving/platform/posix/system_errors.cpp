// The system's error texts and codes on POSIX systems: errno values.
#include <cerrno>
#include <cstring>

#include "carving/platform/system_errors.h"

namespace quillfen::platform {

std::string SystemErrorText(int Code) { return WithoutTrailingStops(std::strerror(Code)); }

int InputInUseCode() { return EBUSY; }

int NameTakenCode() { return EEXIST; }

bool IsLackOfRoom(int Code) { return Code == ENOSPC || Code == EDQUOT || Code == EFBIG; }

}  // namespace quillfen::platform
