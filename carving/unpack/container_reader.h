// One reader per container format, behind one interface: it tells from a
// candidate's bytes whether a container of its format starts there, and
// makes the decoder of the container's data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "carving/core/container_path.h"
#include "carving/unpack/decoder.h"

namespace quillfen {

// What a container's head tells.
struct TContainerHead {
  TContainerFormat Format = cfZip;
  TUnpackMethod Method = umDeflate;
  // Where the data its decoder takes begins, from the container's first byte.
  std::int64_t DataOffset = 0;
  std::string Entry;  // as TContainerStep::Entry
  // The bytes the data unpacks to where the head declares them, or -1.
  std::int64_t DeclaredSize = -1;
};

class TContainerReader {
 public:
  virtual ~TContainerReader() = default;

  // The head of the container that Bytes, from a candidate's first byte on,
  // start, when it is of this reader's format and this build has its
  // decoder; nothing otherwise, also where Bytes end inside the head.
  virtual std::optional<TContainerHead> ReadHead(std::span<const std::uint8_t> Bytes) const = 0;
  // A new decoder of the data of Head, which ReadHead gave, that takes at
  // most MostMemory for its data's window (TDecoder::MostMemory).
  virtual std::unique_ptr<TDecoder> MakeDecoder(const TContainerHead& Head, std::uint64_t MostMemory) const = 0;
  // Whether the data goes on at the end of a member whose next bytes are
  // Bytes, as a gzip member that follows a gzip member does: one decoder
  // takes the members in turn, as the format's own tools do.
  virtual bool GoesOn(std::span<const std::uint8_t> Bytes) const {
    (void)Bytes;
    return false;
  }
};

// Every reader, in the order they are asked: the formats with the longer
// magic numbers first, the bare zlib header last.
const std::vector<const TContainerReader*>& ContainerReaders();

// The head of the container that Bytes start, of whichever reader takes it,
// with that reader; nothing where none does.
struct TRecognised {
  const TContainerReader* Reader = nullptr;
  TContainerHead Head;
};
std::optional<TRecognised> RecogniseContainer(std::span<const std::uint8_t> Bytes);

}  // namespace quillfen
