/*
 * Builds the errors and returns them for the caller to throw, each path put through FullPath.
 */
#include "carving/platform/file_errors.h"

#include "carving/platform/paths.h"
#include "carving/platform/system_errors.h"

namespace quillfen::platform {

EFOpenError OpenError(const std::string& Path, int Code) { return EFOpenError(FullPath(Path), SystemErrorText(Code)); }

// Unlike OpenError, this hands on the number Code beside its text.
EFCreateError CreateError(const std::string& Path, int Code) {
  return EFCreateError(FullPath(Path), Code, SystemErrorText(Code));
}

EFolderInUse FolderInUseError(const std::string& Folder, const std::string& Holder) {
  return EFolderInUse(FullPath(Folder), Holder);
}

}  // namespace quillfen::platform
