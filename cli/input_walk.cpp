/*
 * Turns the INPUT arguments into a sequence of visits, each pairing a path to carve with the
 * subfolder its streams go into. The subfolder names are settled for all inputs before the first
 * visit; then an input is either visited as it is or walked depth first, with a mirror path
 * growing in step with the real one. A false from the visitor travels back up through the
 * recursion and ends the whole sequence.
 */
#include "cli/input_walk.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "carving/platform/folder_lock.h"
#include "carving/platform/path_text.h"
#include "carving/platform/paths.h"
#include "carving/platform/sequential_input.h"
#include "cli/run_report.h"

namespace quillfen::cli {
namespace {

namespace fs = std::filesystem;

// A path ending in a separator has an empty filename(), so "data/" must become "data" first. The
// size check keeps a lone "/" whole.
std::string WithoutFinalSeparators(std::string Text) {
  while (Text.size() > 1 && platform::IsPathSeparator(Text.back())) Text.pop_back();
  return Text;
}

bool IsNamePart(const std::string& Part) { return !Part.empty() && Part != "." && Part != ".."; }

// The last part of Input's path: "x.bin" for "data/x.bin", "data" for
// "data/"; for "." and "..", the name of the folder they stand for; "stdin"
// for standard input.
std::string LastPart(const std::string& Input) {
  if (Input == platform::StandardInputName) return "stdin";
  std::string part = TextFromPath(PathFromText(WithoutFinalSeparators(Input)).filename());
  if (IsNamePart(part)) return part;
  std::error_code error;
  // Normalizing "/home/a/." gives "/home/a/", hence the second stripping below. A root folder, or
  // a failure here, leaves no name part and ends as "root".
  const fs::path full = fs::absolute(PathFromText(Input), error).lexically_normal();
  part = TextFromPath(PathFromText(WithoutFinalSeparators(TextFromPath(full))).filename());
  return IsNamePart(part) ? part : "root";
}

// Folds ASCII letters alone, whatever the locale; other bytes pass unchanged.
std::string FoldedCase(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return Text;
}

bool IsFolder(const std::string& Path) {
  std::error_code error;
  return fs::is_directory(PathFromText(Path), error);
}

// True when Folder is the output folder, by whatever path or link it is reached.
bool IsOutputFolder(const fs::path& Folder, const fs::path& OutputDir) {
  std::error_code error;
  // An error, such as an output folder that does not exist, counts as not the same folder.
  return fs::equivalent(Folder, OutputDir, error) && !error;
}

// Visits the regular files below Folder, whose streams go below Mirror,
// passing over OutputDir wherever it turns up.
bool WalkFolder(const fs::path& Folder, const fs::path& Mirror, const fs::path& OutputDir,
                const std::function<bool(const TCarveInput&)>& Visit) {
  std::error_code error;
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator entry(Folder, error), end; !error && entry != end; entry.increment(error)) {
    entries.push_back(*entry);
  }
  // A listing that fails midway also lands here: the entries gathered so far are dropped and the
  // folder is visited once, with the error.
  if (error) return Visit({TextFromPath(Folder), TextFromPath(Mirror), error.value()});
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().u8string() < b.path().filename().u8string();
  });
  for (const fs::directory_entry& entry : entries) {
    const fs::path mirror = Mirror / entry.path().filename();
    // The link test comes first because is_directory follows links, and a link to a parent folder
    // would make the recursion circle. A link to a folder then fails is_regular_file too and is
    // passed over.
    if (!entry.is_symlink(error) && entry.is_directory(error)) {
      if (IsOutputFolder(entry.path(), OutputDir)) continue;
      if (!WalkFolder(entry.path(), mirror, OutputDir, Visit)) return false;
    } else if (entry.is_regular_file(error)) {
      if (!Visit({TextFromPath(entry.path()), TextFromPath(mirror)})) return false;
    }
  }
  return true;
}

}  // namespace

bool UsesSubfolders(const TCarveArguments& Arguments) {
  if (Arguments.Inputs.size() > 1) return true;
  return Arguments.Recursive && std::any_of(Arguments.Inputs.begin(), Arguments.Inputs.end(), IsFolder);
}

std::vector<std::string> InputFolderNames(const std::vector<std::string>& Inputs) {
  std::set<std::string> own;
  for (const std::string& input : Inputs) own.insert(FoldedCase(LastPart(input)));
  std::set<std::string> taken = {ReportName, FoldedCase(platform::FolderLockName)};
  std::vector<std::string> names;
  for (const std::string& input : Inputs) {
    const std::string base = LastPart(input);
    std::string name = base;
    // For "a/x", "b/x" and "c/x~2", the first gets "x"; the second finds "x" taken and "x~2" owned
    // by the third, so it gets "x~3"; the third keeps "x~2".
    for (int suffix = 2; taken.count(FoldedCase(name)) > 0 || (name != base && own.count(FoldedCase(name)) > 0);
         ++suffix) {
      name = base + "~" + std::to_string(suffix);
    }
    taken.insert(FoldedCase(name));
    names.push_back(name);
  }
  return names;
}

void ForEachInput(const TCarveArguments& Arguments, const std::function<bool(const TCarveInput&)>& Visit) {
  const bool subfolders = UsesSubfolders(Arguments);
  const std::vector<std::string> names = InputFolderNames(Arguments.Inputs);
  const fs::path outputDir = PathFromText(Arguments.OutputDir);
  for (std::size_t i = 0; i < Arguments.Inputs.size(); ++i) {
    const std::string& input = Arguments.Inputs[i];
    const std::string subfolder = subfolders ? names[i] : "";
    const bool walked = Arguments.Recursive && IsFolder(input);
    bool goOn = true;
    if (!walked) {
      goOn = Visit({input, subfolder});
    } else if (IsOutputFolder(PathFromText(input), outputDir)) {
      goOn = Visit({input, subfolder, 0, true});
    } else {
      goOn = WalkFolder(PathFromText(input), PathFromText(subfolder), outputDir, Visit);
    }
    if (!goOn) return;
  }
}

}  // namespace quillfen::cli
