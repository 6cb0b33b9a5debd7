#include "carving/extraction/save_buffer.h"

#include <algorithm>

#include "carving/core/errors.h"

namespace quillfen {
namespace {

void WriteZeros(platform::TOutputFile& Output, std::int64_t Count, std::vector<std::uint8_t>& Buffer) {
  constexpr std::int64_t chunk = std::int64_t{1} << 20;
  Buffer.assign(static_cast<std::size_t>(std::min(Count, chunk)), 0);
  for (std::int64_t written = 0; written < Count;) {
    const std::int64_t now = std::min(Count - written, chunk);
    Output.Write(Buffer.data(), static_cast<std::size_t>(now));
    written += now;
  }
}

// Appends one run of the input (Size bytes from Start on) to Output: the
// whole of a plain stream, one fragment of a rejoined one.
void WriteRange(TFileStream& Input, std::int64_t Start, std::int64_t Size, platform::TOutputFile& Output,
                std::vector<std::uint8_t>& Buffer, const TCopyProgress& OnChunk) {
  Input.CopyRange(Start, Size, Output, Buffer, OnChunk);
}

}  // namespace

std::unique_ptr<platform::TOutputFile> SaveBuffer(TFileStream& Input, const TStreamPieces& Pieces,
                                                  const std::string& FileName, std::vector<std::uint8_t>& Buffer,
                                                  const TCopyProgress& OnChunk) {
  // A range past the input's end gets no file at all.
  for (const TStreamPiece& piece : Pieces) {
    if (piece.Size < 0) throw EReadError();
    if (!piece.IsZeroRun() && (piece.Start < 0 || piece.Size > Input.Size() - piece.Start)) throw EReadError();
  }
  auto output = std::make_unique<platform::TOutputFile>(FileName, Input.OutputDigests());
  std::int64_t before = 0;
  const TCopyProgress onPiece = [&](std::int64_t Copied) { OnChunk(before + Copied); };
  for (const TStreamPiece& piece : Pieces) {
    if (piece.IsZeroRun()) {
      WriteZeros(*output, piece.Size, Buffer);
    } else {
      WriteRange(Input, piece.Start, piece.Size, *output, Buffer, Pieces.size() == 1 ? OnChunk : onPiece);
    }
    before += piece.Size;
  }
  return output;
}

}  // namespace quillfen
