/*
 * Takes the streams' copies in list order and gives them their names, so numbering does not depend
 * on which copy ended first. ExtractStreams settles the naming rule once as nameOf, then for each
 * record gets a copy from NextStream, commits it and reports it as written or skipped. The copy
 * comes from the writer if there is one, else from TStreamCopies; with neither, there is only a
 * name and perhaps a description.
 */
#include "carving/extraction/extraction.h"

#include <algorithm>
#include <optional>

#include "carving/errors.h"
#include "carving/extraction/stream_copies.h"
#include "carving/extraction/stream_writer.h"
#include "carving/platform/system_errors.h"
#include "carving/scan_news.h"
#include "carving/yield_pacer.h"

namespace quillfen {

std::string OutputFileName(const std::string& OutputDir, std::int32_t Index, int Width, const char* Extension) {
  std::string number = std::to_string(Index);
  // A number longer than Width is kept whole, as a fixed NumberWidth allows: 1234 at width 3 stays
  // 1234.
  if (static_cast<int>(number.size()) < Width) number.insert(0, Width - number.size(), '0');
  return OutputDir + number + Extension;
}

namespace {

std::string Hexadecimal(std::uint64_t Value) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  // Tests after the first digit, so that 0 gives "0" and not an empty name. 300 gives c, then 2,
  // then 1, each put in front: "12c".
  do {
    text.insert(text.begin(), Digits[Value & 0x0F]);
    Value >>= 4;
  } while (Value != 0);
  return text;
}

}  // namespace

std::string OffsetFileName(const std::string& OutputDir, std::int64_t Start, std::int64_t InputSize,
                           const char* Extension) {
  std::string offset = Hexadecimal(static_cast<std::uint64_t>(Start));
  // No start inside the input has more digits than its size, so the names sort in input order: in
  // 4096 bytes (1000), start 300 becomes 012c.
  const std::size_t width = Hexadecimal(static_cast<std::uint64_t>(InputSize)).size();
  if (offset.size() < width) offset.insert(0, width - offset.size(), '0');
  return OutputDir + offset + Extension;
}

namespace {

// The stream's copy, described and named, or in a dry run only described
// and named.
TCopiedStream NextStream(std::optional<TStreamCopies>& Copies, TStreamWriter* Written, std::int32_t Index,
                         const TFoundStreamList& Found, const TFoundStream& Record, TFileStream& Input,
                         const TNameOf& NameOf, bool Describe, TYieldPacer& Pacer) {
  if (Written != nullptr) return Written->TakeCopy(Input, Index, Record, Found.PiecesOf(Record), NameOf, Pacer);
  if (Copies) return Copies->Take(Index, Pacer);
  TCopiedStream listed;
  if (Describe) listed.Content = DescribeStream(Input, Found.PiecesOf(Record));
  listed.FileName = NameOf(Index, Record.Start, listed.Content ? &*listed.Content : nullptr);
  return listed;
}

}  // namespace

void ExtractStreams(TFileStream& Input, const TFoundStreamList& Found, const std::string& OutputDir,
                    TScanProgress& Progress, const TScanOptions& Options, TStreamWriter* Written,
                    TEarlyCopies Early) {
  // Streams are counted from 1 here and numbered from FirstNumber.
  const std::int32_t numberOffset = Options.FirstNumber - 1;
  // Sized for the last number, not the count: 10 streams from FirstNumber 95 end at 104, so the
  // first is 095.
  const int width = Options.NumberWidth > 0 ? Options.NumberWidth
                                            : static_cast<int>(std::to_string(numberOffset + Found.FoundCount).size());
  const bool byContent = Options.NamesByContent;
  const bool byOffset = Options.NamesByOffset;
  const std::int64_t inputSize = Input.Size();
  // Naming by content needs the description even when the host did not ask for it.
  const bool describe = Options.DescribeStreams || byContent;
  // Holds OutputDir by reference, so it must not be used after this call returns.
  const TNameOf nameOf = [&OutputDir, width, byContent, byOffset, inputSize, numberOffset](
                             std::int32_t Index, std::int64_t Start, const TStreamContent* Content) {
    const char* extension = byContent && Content ? ContentExtension(*Content) : ".ogg";
    return byOffset ? OffsetFileName(OutputDir, Start, inputSize, extension)
                    : OutputFileName(OutputDir, numberOffset + Index, width, extension);
  };
  TYieldPacer pacer(Progress, Input.Size());
  std::optional<TStreamCopies> copies;
  // Stays empty in a dry run or when a writer holds the copies; NextStream chooses its source by
  // that.
  if (!Options.DryRun && Written == nullptr) {
    copies.emplace(Input, Found, nameOf, describe, byContent, std::move(Early), Options.CopyingThreads);
  }
  // Nothing is written over the input, whatever name leads to it.
  const platform::TOutputFile::TKeepsName keepsInput = [&Input](const std::string& Name) {
    return Input.IsSameFile(Name);
  };
  const TFoundStream* record = Found.FoundHead;
  for (std::int32_t index = 1; index <= Found.FoundCount && record != nullptr; ++index, record = record->Next) {
    const std::int32_t number = numberOffset + index;
    TellWriting(Progress, number);
    TCopiedStream stream = NextStream(copies, Written, index, Found, *record, Input, nameOf, describe, pacer);
    const TStreamContent* content = stream.Content ? &*stream.Content : nullptr;
    // A dry run has no Output and passes by. Otherwise a false Commit means the name leads to the
    // input: the run ends here, or the stream is reported as skipped.
    if (stream.Output && !stream.Output->Commit(keepsInput)) {
      if (!Options.SkipInputAsOutput) throw EFCreateError(stream.FileName, platform::InputInUseCode());
      stream.Skipped = true;
    }
    if (stream.Skipped) {
      Progress.ShowSkippedStream(number, record->Start, record->Size, stream.FileName, content);
    } else {
      Progress.ShowStream(number, record->Start, record->Size, stream.FileName, content);
    }
    pacer.YieldAt(std::min(record->Start + record->Size, Input.Size()));
  }
}

}  // namespace quillfen
