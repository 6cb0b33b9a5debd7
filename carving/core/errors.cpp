#include "carving/core/errors.h"

#include "carving/platform/paths.h"
#include "carving/platform/system_errors.h"

namespace quillfen {
namespace {

std::string FileErrorMessage(const std::string& Action, const std::string& Path, int ErrorCode) {
  return Action + " \"" + platform::FullPath(Path) + "\". " + platform::SystemErrorText(ErrorCode);
}

}  // namespace

EFOpenError::EFOpenError(const std::string& Path, int ErrorCode)
    : Exception(FileErrorMessage("Cannot open file", Path, ErrorCode)) {}

EFCreateError::EFCreateError(const std::string& Path, int ErrorCode)
    : Exception(FileErrorMessage("Cannot create file", Path, ErrorCode)), Code(ErrorCode) {}

EFolderInUse::EFolderInUse(const std::string& Folder, const std::string& Holder)
    : Exception("Output path \"" + platform::FullPath(Folder) + "\" in use by another run (" + Holder + ")"),
      HolderText(Holder) {}

}  // namespace quillfen
