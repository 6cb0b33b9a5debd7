// What a run tells its reports of each input and of its end, whichever
// report (report.jsonl, report.xml) says it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "carving/core/container_path.h"
#include "carving/input/unreadable_areas.h"
#include "carving/platform/digests.h"

namespace quillfen::report {

// A container that was unpacked only in part (TScanProgress::ShowUnpackLimit).
struct TUnpackLimitHit {
  TContainerPath Path;
  TUnpackLimit Limit = ulSize;
  std::int64_t Unpacked = 0;
};

// What became of one input.
struct TInputFacts {
  std::string Input;  // as the listing names it
  std::int64_t Size = -1;  // -1: unknown
  std::string Modified;  // IsoTime of its last change, or "" when unknown
  // The CRC-32 of its first and last MiB in hexadecimal (InputChecksum), or
  // "" when unknown.
  std::string Checksum;
  // "done", "interrupted", "not-searched", "not-written" or "read-error".
  std::string Outcome;
  std::int64_t Searched = 0;  // bytes searched from its start
  std::int32_t Found = 0;
  std::int32_t Written = 0;  // listed, in a dry run
  std::int32_t Incomplete = 0;
  std::int32_t NotWritten = 0;
  std::vector<std::string> ReadErrors;
  std::vector<TUnreadableArea> UnreadableAreas;
  std::vector<TUnpackLimitHit> UnpackLimits;
  std::string Message;  // what went wrong, as told on standard error; "" when nothing did
  int ExitCode = 0;
  // The run hashed its inputs (--hash); Digests are the input's, empty
  // where it was not read from its start to its end.
  bool Hashing = false;
  platform::TDigests Digests;
};

// What the streams of a run, or of some of its inputs, add up to.
struct TRunCounts {
  std::int64_t Found = 0;
  std::int64_t Written = 0;
  std::int64_t Incomplete = 0;
  std::int64_t NotWritten = 0;
  std::int64_t Bytes = 0;
  std::int64_t UnreadableAreas = 0;
  std::int64_t UnreadableBytes = 0;
  std::int64_t UnpackLimits = 0;

  TRunCounts& operator+=(const TRunCounts& Other) {
    Found += Other.Found;
    Written += Other.Written;
    Incomplete += Other.Incomplete;
    NotWritten += Other.NotWritten;
    Bytes += Other.Bytes;
    UnreadableAreas += Other.UnreadableAreas;
    UnreadableBytes += Other.UnreadableBytes;
    UnpackLimits += Other.UnpackLimits;
    return *this;
  }
};

// What the run came to over all inputs.
struct TEndFacts : TRunCounts {
  std::chrono::system_clock::time_point Ended;
  bool Interrupted = false;
  std::int32_t Inputs = 0;
  int ExitCode = 0;
};

}  // namespace quillfen::report
