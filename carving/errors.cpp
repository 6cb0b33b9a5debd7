/*
 * Words a failed open or create from a path and an error number, through one helper that joins
 * action, full path and system text.
 */
#include "errors.h"

#include <cstring>

#include "paths.h"

namespace quillfen {
namespace {

std::string FileErrorMessage(const std::string& Action, const std::string& Path, int ErrorNumber) {
  return Action + " \"" + FullPath(Path) + "\". " + SystemErrorText(ErrorNumber);
}

}  // namespace

EFOpenError::EFOpenError(const std::string& Path, int ErrorNumber)
    : Exception(FileErrorMessage("Cannot open file", Path, ErrorNumber)) {}

EFCreateError::EFCreateError(const std::string& Path, int ErrorNumber)
    : Exception(FileErrorMessage("Cannot create file", Path, ErrorNumber)) {}

std::string SystemErrorText(int ErrorNumber) {
  std::string text = std::strerror(ErrorNumber);
  // Trims endings in any order, so "Access denied.\r\n" becomes "Access denied"; empty() is tested
  // first since back() needs a character.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace quillfen
