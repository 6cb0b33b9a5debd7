/*
 * Writes an output under a hidden temporary name in the target's own folder and renames it once
 * complete. The constructor opens the descriptor, Commit closes and renames, and the destructor
 * removes whatever was not committed.
 */
#include "output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "errors.h"

namespace quillfen {
namespace {

// A hidden name beside FileName, so that a folder listing during the copy
// shows no half-written stream under a name a user would open.
std::string TemporaryNameFor(const std::string& FileName, unsigned Salt) {
  const auto slash = FileName.rfind('/');
  // The slash stays with the folder: "a/b.ogg" with salt 0x1f gives "a/.b.ogg.0000001f.part".
  const std::string folder = slash == std::string::npos ? "" : FileName.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", Salt);
  return folder + "." + name + "." + suffix + ".part";
}

}  // namespace

TOutputFile::TOutputFile(const std::string& FileName) : FileName(FileName) {
  static std::minstd_rand salts(std::random_device{}());
  for (int attempt = 0; attempt < 100; ++attempt) {
    TemporaryName = TemporaryNameFor(FileName, static_cast<unsigned>(salts()));
    Descriptor = open(TemporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (Descriptor >= 0) return;
    // Only a taken name is worth another salt; any other error ends the loop, with errno still
    // holding the cause for the throw.
    if (errno != EEXIST) break;
  }
  throw EFCreateError(FileName, errno);
}

TOutputFile::~TOutputFile() {
  if (Descriptor >= 0) close(Descriptor);
  if (!Committed) unlink(TemporaryName.c_str());
}

void TOutputFile::Commit() {
  const int closed = close(Descriptor);
  // Cleared before either throw, so that the destructor does not close the same number again.
  Descriptor = -1;
  if (closed != 0) throw EWriteError();
  if (rename(TemporaryName.c_str(), FileName.c_str()) != 0) throw EFCreateError(FileName, errno);
  Committed = true;
}

}  // namespace quillfen
