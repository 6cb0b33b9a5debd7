// Writing one stream: its bytes copied into a file of its own. Every stream
// a run writes goes through SaveBuffer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "carving/file_stream.h"
#include "carving/platform/output_file.h"

namespace quillfen {

// Writes Size bytes of Input from Start on into a new output file for
// FileName and hands it back complete but not yet named: committing it
// (TOutputFile::Commit) gives it the name FileName, replacing any file or
// symbolic link of that name; dropping it removes it, so that FileName never
// holds a partial stream. The bytes are copied by the system where it can,
// else through Buffer. OnChunk hears how far the copy has come, as for
// TFileStream::CopyRange, and may throw to stop it. Several threads may save
// from one Input at once.
//
// Throws EReadError, before creating anything, when the range reaches past
// the input's end (or later, if the input shrinks or a read fails);
// EFCreateError when FileName names the input itself or cannot be created;
// EWriteError when the disk or a file-size limit cuts the write short.
std::unique_ptr<platform::TOutputFile> SaveBuffer(TFileStream& Input, std::int64_t Start, std::int64_t Size,
                                                  const std::string& FileName, std::vector<std::uint8_t>& Buffer,
                                                  const TCopyProgress& OnChunk);

}  // namespace quillfen
