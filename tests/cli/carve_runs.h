// What most tests of quillfen-carve do: run it, and read the report it wrote.
#pragma once

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/ogg_builder.h"

namespace quillfen::test {

// Runs quillfen-carve with Args, in WorkingDir unless it is empty.
inline ChildResult Carve(std::vector<std::string> Args, const std::string& WorkingDir = "") {
  Args.insert(Args.begin(), QUILLFEN_CARVE);
  ChildOptions options;
  options.WorkingDir = WorkingDir;
  return RunChild(Args, options);
}

// The records of the report at Path, in order.
inline std::vector<nlohmann::json> ReportRecords(const std::string& Path) {
  const Bytes bytes = ReadFile(Path);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(text, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

}  // namespace quillfen::test
