// The platform seam: the engine's errors about a named file, worded with
// the file's full path and the system's own text for the failure's code, so
// that every layer throws them the same way. The same on every system.
#pragma once

#include <string>

#include "carving/core/errors.h"

namespace quillfen::platform {

// The input Path could not be opened, the system failing with Code.
EFOpenError OpenError(const std::string& Path, int Code);

// The output file Path could not be created, the system failing with Code.
EFCreateError CreateError(const std::string& Path, int Code);

// The output folder Folder is held by the run that Holder names.
EFolderInUse FolderInUseError(const std::string& Folder, const std::string& Holder);

}  // namespace quillfen::platform
