#include "carving/extraction/save_buffer.h"

#include "carving/errors.h"
#include "carving/platform/system_errors.h"

namespace quillfen {

std::unique_ptr<platform::TOutputFile> SaveBuffer(TFileStream& Input, std::int64_t Start, std::int64_t Size,
                                                  const std::string& FileName, std::vector<std::uint8_t>& Buffer,
                                                  const TCopyProgress& OnChunk) {
  // A range past the input's end gets no file at all.
  if (Start < 0 || Size < 0 || Size > Input.Size() - Start) throw EReadError();
  // Nothing is written over the input, whatever name leads to it.
  if (Input.IsSameFile(FileName)) throw EFCreateError(FileName, platform::InputInUseCode());
  auto output = std::make_unique<platform::TOutputFile>(FileName);
  Input.CopyRange(Start, Size, *output, Buffer, OnChunk);
  return output;
}

}  // namespace quillfen
