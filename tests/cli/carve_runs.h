// What most tests of quillfen-carve do: run it, and read the report it wrote.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/cluster_image.h"
#include "tests/support/ogg_builder.h"

namespace quillfen::test {

// Runs quillfen-carve with Args, in WorkingDir unless it is empty.
inline ChildResult Carve(std::vector<std::string> Args, const std::string& WorkingDir = "") {
  Args.insert(Args.begin(), QUILLFEN_CARVE);
  ChildOptions options;
  options.WorkingDir = WorkingDir;
  return RunChild(Args, options);
}

// One line of JSON Lines, read back. The line must be, byte for byte, what
// the JSON library itself writes for the values it holds, in their order.
inline nlohmann::json JsonRecord(const std::string& Line) {
  EXPECT_EQ(nlohmann::ordered_json::parse(Line).dump(), Line);
  return nlohmann::json::parse(Line);
}

// The records of the report at Path, in order.
inline std::vector<nlohmann::json> ReportRecords(const std::string& Path) {
  const Bytes bytes = ReadFile(Path);
  std::istringstream text(std::string(bytes.begin(), bytes.end()));
  std::vector<nlohmann::json> records;
  for (std::string line; std::getline(text, line);) records.push_back(JsonRecord(line));
  return records;
}

// A file of twelve pages of 931 bytes (22 clusters of 512 bytes) with the
// serial Serial, stored in three runs from the clusters At on, the middle
// one lost: its first part holds pages 0 to 2 and the head of page 3, and
// its last part starts inside page 6, with page 7.
inline void StorePartedFile(ClusterImage& Image, std::uint32_t Serial, const std::array<std::int64_t, 3>& At) {
  Image.Store(OggFile(Serial, std::vector<int>(12, 900), Serial), {{At[0], 6}, {At[1], 6}, {At[2], 10}});
  Image.Lose({At[1], 6}, Serial);
}

}  // namespace quillfen::test
