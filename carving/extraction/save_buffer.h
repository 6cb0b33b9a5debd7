// Writing one stream: its bytes copied into a file of its own. Every stream
// a run writes goes through SaveBuffer, but those copied while the search
// still runs (search_copies.h), which are copied as their walks go on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "carving/input/file_stream.h"
#include "carving/platform/output_file.h"
#include "carving/search/found_streams.h"

namespace quillfen {

// Writes Pieces of Input, in stream order, into a new output file for
// FileName and hands it back complete but not yet named: committing it
// (TOutputFile::Commit) gives it the name FileName, replacing any file or
// symbolic link of that name, unless the committer keeps what the name leads
// to (the input itself); dropping it removes it, so that FileName never
// holds a partial stream. A plain stream is one piece; a stream rejoined from
// fragments is several, each run of the input written as a plain stream's
// one, each run of zeros written as such. The bytes of the input are copied
// by the system where it can, else through Buffer. OnChunk hears how far the
// copy has come over the whole file, as for TFileStream::CopyRange, and may
// throw to stop it. The file hashes its bytes as Input.OutputDigests() asks.
// Several threads may save from one Input at once.
//
// Throws EReadError, before creating anything, when a piece reaches past the
// input's end (or later, if the input shrinks or a read fails);
// EFCreateError when FileName cannot be created;
// EWriteError when the disk or a file-size limit cuts the write short.
std::unique_ptr<platform::TOutputFile> SaveBuffer(TFileStream& Input, const TStreamPieces& Pieces,
                                                  const std::string& FileName, std::vector<std::uint8_t>& Buffer,
                                                  const TCopyProgress& OnChunk);

}  // namespace quillfen
