/*
 * Keeps one fixed list of the format readers and asks them in turn about a candidate's bytes,
 * handing back the head together with the reader that gave it, which also makes the decoder.
 */
#include "carving/unpack/container_reader.h"

namespace quillfen {

const TContainerReader& ZipReader();
const TContainerReader& GzipReader();
const TContainerReader& XzReader();
const TContainerReader& Bzip2Reader();
const TContainerReader& ZstdReader();
const TContainerReader& ZlibReader();

const std::vector<const TContainerReader*>& ContainerReaders() {
  static const std::vector<const TContainerReader*> readers = {&ZipReader(),   &GzipReader(), &XzReader(),
                                                               &Bzip2Reader(), &ZstdReader(), &ZlibReader()};
  return readers;
}

std::optional<TRecognised> RecogniseContainer(std::span<const std::uint8_t> Bytes) {
  for (const TContainerReader* reader : ContainerReaders()) {
    // The first head given ends the search, so a reader's place in the list decides.
    if (std::optional<TContainerHead> head = reader->ReadHead(Bytes)) return TRecognised{reader, std::move(*head)};
  }
  return std::nullopt;
}

}  // namespace quillfen
