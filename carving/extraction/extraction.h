// The stream extraction: the second phase of a run.
#pragma once

#include <cstdint>
#include <string>

#include "carving/core/scan_options.h"
#include "carving/core/scan_progress.h"
#include "carving/extraction/search_copies.h"
#include "carving/input/file_stream.h"
#include "carving/search/found_streams.h"

namespace quillfen {

class TStreamWriter;

// OutputDir + Index in decimal, padded with leading zeros to Width
// characters + Extension (".ogg" unless the run names files by content).
std::string OutputFileName(const std::string& OutputDir, std::int32_t Index, int Width,
                           const char* Extension = ".ogg");

// OutputDir + Start in lowercase hexadecimal, padded with leading zeros to
// as many digits as InputSize takes, + Extension.
std::string OffsetFileName(const std::string& OutputDir, std::int64_t Start, std::int64_t InputSize,
                           const char* Extension = ".ogg");

// Writes every stream of Found, in list order, as OutputDir + its padded
// number, from Options.FirstNumber on (or its start, with
// Options.NamesByOffset) + ".ogg" (or
// the extension of its content, with Options.NamesByContent). OutputDir ends
// with a path separator. Writes each through SaveBuffer, two streams at a
// time where there are two cores (TStreamCopies), and names the files in
// order. Shows each number before its file is written and yields after.
// Stops at the first failure; the files written before stay. With
// Options.SkipInputAsOutput, a stream whose name leads to the input itself
// is told through ShowSkippedStream and the rest are written, and with
// Options.KeepExistingFiles so is one whose name any file has; with
// Options.WriteOnWithoutRoom, a stream whose file does not fit is told
// through ShowUnwrittenStream and the rest are written. Each file is named
// and told inside the host's gate (TScanProgress::CommitGate); once the
// host has closed it, the copy under way is dropped and every stream left
// is told through ShowUnwrittenStream, nothing more being read or written.
// A stream that a file of Options.EarlierFiles holds takes that file up
// instead of being copied. Of Options, heeds DryRun, DescribeStreams,
// NamesByContent, NamesByOffset, SkipInputAsOutput, KeepExistingFiles,
// WriteOnWithoutRoom, FirstNumber, NumberWidth and EarlierFiles; the descriptions are those Found holds, each released once
// its stream has had its turn. Takes the streams of Early, copied during the
// search, from there.
//
// The streams of an input read once were written while it was searched:
// Written hands their copies over to be named and committed in the same way.
// So were the streams found inside compressed data (UnpackedPlaceOf): from
// Written for an input read once, else from Unpacked. Named by their
// offsets, these get the offsets of the containers inside the outermost and
// their starts inside the innermost one's bytes added, after a '-' each
// (0000a3f0-1e00.ogg), where they are described.
void ExtractStreams(TFileStream& Input, TFoundStreamList& Found, const std::string& OutputDir,
                    TScanProgress& Progress, const TScanOptions& Options = {}, TStreamWriter* Written = nullptr,
                    TEarlyCopies Early = {}, TStreamWriter* Unpacked = nullptr);

}  // namespace quillfen
