// What the lock file of an output folder holds, the same on every system.
#include <string_view>

#include "carving/platform/folder_lock.h"
#include "carving/platform/paths.h"

namespace quillfen::platform::lock_file {
namespace {

// A word of a command line as a person would type it back: as it is, or in
// single quotes where it holds a blank, a quote or nothing.
std::string Quoted(const std::string& Word) {
  if (!Word.empty() && Word.find_first_of(" \t\n'\"\\") == std::string::npos) return Word;
  std::string quoted = "'";
  for (const char c : Word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string PathIn(const std::string& Folder) {
  if (Folder.empty()) return FolderLockName;
  if (IsPathSeparator(Folder.back())) return Folder + FolderLockName;
  return Folder + PathSeparator + FolderLockName;
}

std::string TextOf(std::int64_t ProcessId, const std::vector<std::string>& CommandLine) {
  std::string line;
  for (std::size_t i = 0; i < CommandLine.size(); ++i) {
    // The program by its name, as it would be typed; the folder it was
    // started from says nothing of the run.
    const std::string& word = i == 0 ? CommandLine[i].substr(FileNameStart(CommandLine[i])) : CommandLine[i];
    line += (i == 0 ? "" : " ") + Quoted(word);
  }
  return std::to_string(ProcessId) + "\n" + line + "\n";
}

std::string HolderIn(const std::string& Text) {
  const std::size_t lineEnd = Text.find('\n');
  const std::string_view pid = std::string_view(Text).substr(0, lineEnd);
  if (lineEnd == std::string::npos || pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) {
    return "a process that has not said which";
  }
  std::string_view command = std::string_view(Text).substr(lineEnd + 1);
  if (const std::size_t end = command.find('\n'); end != std::string_view::npos) command = command.substr(0, end);
  return "pid " + std::string(pid) + ": " + std::string(command);
}

}  // namespace quillfen::platform::lock_file
