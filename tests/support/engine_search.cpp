/*
 * Runs the engine's search over bytes or a file and turns its linked list of found streams into
 * plain vectors that tests can compare. Search serves both the file and the read-once runs, the
 * latter with a RecordingDrain that keeps what the window lets go. CarveFile adds the rejoining
 * and collects each stream's bytes, and the two Problem functions check such results, giving an
 * empty string when they hold.
 */
#include "tests/support/engine_search.h"

#include <algorithm>
#include <stdexcept>

#include "carving/reassembly/reassembly.h"
#include "carving/search/found_streams.h"
#include "carving/search/piece_records.h"
#include "carving/search/search.h"
#include "tests/support/memory_file.h"
#include "tests/support/memory_source.h"
#include "tests/support/page_description.h"

namespace quillfen::test {

ModelResult EngineSearch(const Bytes& Input, std::size_t WindowSize, TInputAccess Access) {
  const MemoryFile file(Input);
  return EngineSearchFile(file.Path(), WindowSize, Access);
}

namespace {

// Records may be null, and the search then keeps nothing for a rejoining.
ModelResult Search(TFileStream& Stream, TPieceRecords* Records) {
  TFoundStreamList found;
  TSilentProgress progress;
  SearchStreams(Stream, found, progress, Records);
  ModelResult result;
  for (const TFoundStream* record = found.FoundHead; record != nullptr; record = record->Next) {
    result.Streams.emplace_back(record->Start, record->Size);
  }
  // A count that disagrees with the list must not pass for a match.
  if (static_cast<std::size_t>(found.FoundCount()) != result.Streams.size()) result.Streams.emplace_back(-1, -1);
  return result;
}

// Keeps what a window drains, stream by stream.
class RecordingDrain final : public TStreamDrain {
 public:
  // After a stream from 100 has taken 50 bytes, the next call must bring offset 150; another
  // offset starts an entry marked -1, so that a comparison with the expected streams fails. The
  // parameter hides the type Bytes, hence test::Bytes.
  void Take(std::int64_t Offset, std::span<const std::uint8_t> Bytes) override {
    ++Handed;
    LargestTake = std::max(LargestTake, Bytes.size());
    if (!Open) {
      Streams.emplace_back(Offset, test::Bytes());
      Open = true;
    } else if (Offset != Streams.back().first + static_cast<std::int64_t>(Streams.back().second.size())) {
      Streams.emplace_back(-1, test::Bytes());
    }
    Streams.back().second.insert(Streams.back().second.end(), Bytes.begin(), Bytes.end());
  }
  // An end without an open stream, or away from the last byte taken, leaves a -1 entry too.
  void End(std::int64_t End) override {
    if (!Open || End != Streams.back().first + static_cast<std::int64_t>(Streams.back().second.size())) {
      Streams.emplace_back(-1, test::Bytes());
    }
    Open = false;
  }

  std::vector<std::pair<std::int64_t, test::Bytes>> Streams;
  int Handed = 0;
  std::size_t LargestTake = 0;

 private:
  bool Open = false;
};

}  // namespace

ModelResult EngineSearchFile(const std::string& Path, std::size_t WindowSize, TInputAccess Access) {
  TFileStream stream(Path, WindowSize, Access);
  // What the search keeps for the rejoining must leave what it finds alone.
  TPieceRecords records;
  return Search(stream, &records);
}

ReadOnceSearch EngineSearchReadOnce(const Bytes& Input, std::size_t WindowSize, std::size_t LookBack,
                                    std::uint32_t Seed) {
  return EngineSearchReadOnce(std::make_unique<MemorySource>(Input, Seed), WindowSize, LookBack);
}

ReadOnceSearch EngineSearchReadOnce(std::unique_ptr<platform::TSequentialInput> Input, std::size_t WindowSize,
                                    std::size_t LookBack) {
  // The window hands its bytes to the drain, so the drain is declared first and outlives it.
  RecordingDrain drain;
  TFileStream stream(std::make_unique<TStreamWindow>(std::move(Input), drain, nullptr, WindowSize, LookBack));
  ReadOnceSearch search;
  search.Found = Search(stream, nullptr);
  // Taken while the window still exists: the results hold what was drained up to the search's end.
  search.Drained = std::move(drain.Streams);
  search.Handed = drain.Handed;
  search.LargestTake = drain.LargestTake;
  search.Size = stream.SizeKnown() ? stream.Size() : -1;
  return search;
}

std::vector<CarvedStream> Carve(const Bytes& Input, bool Rejoin) {
  const MemoryFile file(Input);
  return CarveFile(file.Path(), Input, TFileStream::DefaultWindowSize, iaMapped, Rejoin);
}

std::string RejoinedStreamsProblem(const std::vector<CarvedStream>& Streams, const ModelResult& Found,
                                   std::size_t InputSize) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (std::size_t i = 0; i < Streams.size(); ++i) {
    const TStreamPieces& pieces = Streams[i].Pieces;
    // The first piece's Start gives the stream its place in the order, and a zero run has no place
    // in the input.
    if (pieces.empty() || pieces.front().IsZeroRun()) return "a stream without a first piece";
    if (i > 0 && pieces.front().Start <= Streams[i - 1].Pieces.front().Start) return "streams out of order";
    for (const TStreamPiece& piece : pieces) {
      if (piece.Size <= 0) return "an empty piece";
      if (piece.IsZeroRun()) continue;
      if (piece.Start < 0 || piece.Start + piece.Size > static_cast<std::int64_t>(InputSize)) {
        return "a piece past the input's end";
      }
      // The part of the piece inside each found stream.
      for (const auto& [start, size] : Found.Streams) {
        // A piece of 100 bytes from 120 and a found stream of 50 from 100 share 120 to 150. Bytes
        // outside the found streams give no range and may be used twice.
        const std::int64_t from = std::max(start, piece.Start);
        const std::int64_t to = std::min(start + size, piece.Start + piece.Size);
        if (from < to) ranges.emplace_back(from, to);
      }
    }
  }
  // Once sorted by start, any overlap shows between some two neighbours, so one pass is enough.
  // Ranges are half open: 100 to 150 and 150 to 200 do not clash. They carry no stream number, so
  // one stream holding a byte twice is reported as well.
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    if (ranges[i].first < ranges[i - 1].second) {
      return "two streams hold the found stream's byte at " + std::to_string(ranges[i].first);
    }
  }
  return "";
}

std::string DescriptionProblem(const std::vector<CarvedStream>& Streams) {
  for (const CarvedStream& stream : Streams) {
    const std::string where = " of the stream from " + std::to_string(stream.Pieces.front().Start);
    if (stream.Content.Pieces != stream.Pieces) return "the pieces" + where;
    // DescribePages sees the bytes alone, so what it cannot know is reset in a copy before the two
    // are compared whole.
    TStreamContent content = stream.Content;
    content.Pieces.clear();
    content.SearchCappedAt = -1;  // a search's end, not its pages'
    if (content != DescribePages(stream.Data)) return "the description" + where;
  }
  return "";
}

std::vector<CarvedStream> CarveFile(const std::string& Path, const Bytes& Input, std::size_t WindowSize,
                                    TInputAccess Access, bool Rejoin) {
  TFileStream stream(Path, WindowSize, Access);
  TFoundStreamList found;
  TPieceRecords records;
  TSilentProgress progress;
  SearchStreams(stream, found, progress, Rejoin ? &records : nullptr, {}, nullptr, std::nullopt, true);
  if (Rejoin) {
    TYieldPacer pacer(progress, stream.Size(), true);
    // Rejoining works on the found list itself, so the pieces are read from it only afterwards.
    RejoinStreams(stream, found, records, pacer);
  }
  std::vector<CarvedStream> carved;
  for (const TFoundStream* record = found.FoundHead; record != nullptr; record = record->Next) {
    CarvedStream c{found.PiecesOf(*record), {}, found.ContentOf(*record).value_or(TStreamContent{})};
    // Piece offsets count from the input's start, so Input must be the very bytes of the file at
    // Path. A zero run has no bytes there and adds Size zeros instead.
    for (const TStreamPiece& piece : c.Pieces) {
      if (piece.IsZeroRun()) {
        c.Data.insert(c.Data.end(), static_cast<std::size_t>(piece.Size), 0);
      } else {
        c.Data.insert(c.Data.end(), Input.begin() + piece.Start, Input.begin() + piece.Start + piece.Size);
      }
    }
    carved.push_back(std::move(c));
  }
  if (static_cast<std::size_t>(found.FoundCount()) != carved.size()) throw std::logic_error("count and list differ");
  return carved;
}

}  // namespace quillfen::test
