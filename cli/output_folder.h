// The output folder before the first search: whether an earlier run has
// written into it, by a rule that needs no search, so that two runs never
// mix their files in one folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillfen::cli {

// True for a name this program may give a stream's file, by any run's
// options: digits (a number) or lowercase hexadecimal digits (an offset),
// then .ogg, .oga, .ogv, .ogx, .opus or .spx; case does not count.
bool IsStreamFileName(const std::string& Name);

// True when Path is one of Inputs, by whatever name either is reached.
bool IsOneOf(const std::string& Path, const std::vector<std::string>& Inputs);

// A file or folder in OutputDir that an earlier run may have written, or
// nothing: a report (report.jsonl, report.xml); with Subfolders, any of them that exists; without,
// any stream file name in OutputDir itself that is not one of Inputs (by
// whatever name they are reached).
std::optional<std::string> EarlierRunFile(const std::string& OutputDir, const std::vector<std::string>& Subfolders,
                                          const std::vector<std::string>& Inputs);

}  // namespace quillfen::cli
