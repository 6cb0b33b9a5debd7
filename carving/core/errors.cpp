/*
 * Builds each error's whole message at construction, from a path and reason the caller has already
 * worded.
 */
#include "carving/core/errors.h"

namespace quillfen {

EFOpenError::EFOpenError(const std::string& FullPath, const std::string& Reason)
    : Exception("Cannot open file \"" + FullPath + "\". " + Reason) {}

EFCreateError::EFCreateError(const std::string& FullPath, int ErrorCode, const std::string& Reason)
    : Exception("Cannot create file \"" + FullPath + "\". " + Reason), Code(ErrorCode) {}

// Inside this initializer list Holder is the parameter, which hides the method of that name.
EFolderInUse::EFolderInUse(const std::string& FullFolder, const std::string& Holder)
    : Exception("Output path \"" + FullFolder + "\" in use by another run (" + Holder + ")"), HolderText(Holder) {}

}  // namespace quillfen
