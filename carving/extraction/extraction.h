// The stream extraction: the second phase of a run.
#pragma once

#include <cstdint>
#include <string>

#include "carving/file_stream.h"
#include "carving/run.h"
#include "carving/search/found_streams.h"

namespace quillfen {

// OutputDir + Index in decimal, padded with leading zeros to Width
// characters + Extension (".ogg" unless the run names files by content).
std::string OutputFileName(const std::string& OutputDir, std::int32_t Index, int Width,
                           const char* Extension = ".ogg");

// Writes every stream of Found, in list order, as OutputDir + its padded
// 1-based number + ".ogg" (or the extension of its content, with
// Options.NamesByContent). OutputDir ends with a path separator. Writes
// each through SaveBuffer, two streams at a time where there are two cores
// (TStreamCopies), and names the files in order. Shows each number before its file is written and yields after.
// Stops at the first failure; the files written before stay. Of Options,
// heeds DryRun, DescribeStreams and NamesByContent.
void ExtractStreams(TFileStream& Input, const TFoundStreamList& Found, const std::string& OutputDir,
                    TScanProgress& Progress, const TScanOptions& Options = {});

}  // namespace quillfen
