// The stream extraction: the second phase of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "file_stream.h"
#include "found_streams.h"
#include "platform.h"
#include "run.h"
#include "yield_pacer.h"

namespace quillfen {

// OutputDir + Index in decimal, padded with leading zeros to Width
// characters + Extension (".ogg" unless the run names files by content).
std::string OutputFileName(const std::string& OutputDir, std::int32_t Index, int Width,
                           const char* Extension = ".ogg");

// OutputDir + Start in lowercase hexadecimal, padded with leading zeros to
// as many digits as InputSize takes, + Extension.
std::string OffsetFileName(const std::string& OutputDir, std::int64_t Start, std::int64_t InputSize,
                           const char* Extension = ".ogg");

// Copies Size bytes of Input from Start on into a new output file for
// FileName, not yet named: committing it gives it the name. Copies through
// Buffer where the system cannot copy by itself; OnChunk as for CopyRange.
// Throws as SaveBuffer does.
std::unique_ptr<platform::TOutputFile> CopyStream(TFileStream& Input, std::int64_t Start, std::int64_t Size,
                                                  const std::string& FileName, std::vector<std::uint8_t>& Buffer,
                                                  const std::function<void(std::int64_t)>& OnChunk);

// Writes Size bytes of Input from Start on as the file FileName, replacing
// any file or symbolic link of that name. The bytes go to a new temporary
// file in the same folder, which takes the name FileName once complete and
// is removed on any failure, so FileName never holds a partial stream.
// Throws EReadError, before creating anything, when the range reaches past
// the input's end (or later, if the input shrinks or a read fails);
// EFCreateError when FileName names the input itself or cannot be created;
// EWriteError when the disk or a file-size limit cuts the write short.
void SaveBuffer(TFileStream& Input, std::int64_t Start, std::int64_t Size,
                const std::string& FileName, TYieldPacer& Pacer);

// Writes every stream of Found, in list order, as OutputDir + its padded
// 1-based number (or its start, with Options.NamesByOffset) + ".ogg" (or
// the extension of its content, with Options.NamesByContent). OutputDir ends
// with a path separator. Copies two streams at a time where there are two
// cores, and names the files in order. Shows each number before its file is
// written and yields after. Stops at the first failure; the files written
// before stay. With Options.SkipInputAsOutput, a stream whose name leads to
// the input itself is told through ShowSkippedStream and the rest are
// written. Of Options, heeds DryRun, DescribeStreams, NamesByContent,
// NamesByOffset and SkipInputAsOutput.
void ExtractStreams(TFileStream& Input, const TFoundStreamList& Found, const std::string& OutputDir,
                    TScanProgress& Progress, const TScanOptions& Options = {});

}  // namespace quillfen
