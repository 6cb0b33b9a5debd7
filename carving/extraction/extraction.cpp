#include "carving/extraction/extraction.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "carving/core/errors.h"
#include "carving/core/yield_pacer.h"
#include "carving/extraction/earlier_files.h"
#include "carving/extraction/save_buffer.h"
#include "carving/extraction/stream_copies.h"
#include "carving/extraction/stream_writer.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/path_text.h"
#include "carving/platform/paths.h"
#include "carving/platform/system_errors.h"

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

// The bytes of all the streams of Found.
std::int64_t BytesOf(const TFoundStreamList& Found) {
  std::int64_t bytes = 0;
  for (const TFoundStream* record = Found.FoundHead; record != nullptr; record = record->Next) bytes += record->Size;
  return bytes;
}

// True when a file or a symbolic link has the name Name.
bool IsTaken(const std::string& Name) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::symlink_status(PathFromText(Name), error));
}

// What a stream found inside compressed data adds to its name by its
// offset: the offset of each container inside the outermost, and its start
// in the innermost one's bytes, so that no two get the same name.
std::string PlaceInName(const TStreamContent* Content) {
  if (Content == nullptr || Content->Inside.empty() || Content->Pieces.empty()) return "";
  std::string place;
  for (std::size_t step = 1; step < Content->Inside.size(); ++step) {
    place += "-" + Hexadecimal(static_cast<std::uint64_t>(Content->Inside[step].Offset));
  }
  return place + "-" + Hexadecimal(static_cast<std::uint64_t>(Content->Pieces.front().Start));
}

// The stream's copy, described and named, or in a dry run only described
// and named. A stream found inside compressed data was written as it was
// found, and is taken from Unpacked where the input's own streams are not
// written while found.
TCopiedStream NextStream(std::optional<TStreamCopies>& Copies, TStreamWriter* Written, TStreamWriter* Unpacked,
                         std::int32_t Index, const TFoundStreamList& Found, const TFoundStream& Record,
                         TFileStream& Input, const TNameOf& NameOf, bool Describe, TYieldPacer& Pacer) {
  const bool inside = Found.UnpackedPlaceOf(Record) != nullptr;
  std::optional<TStreamContent> content;
  if (Describe && (!Copies || inside)) content = Found.ContentOf(Record);
  if (inside) {
    if (Copies) Copies->Pass(Index);
    TStreamWriter& writer = Written != nullptr ? *Written : *Unpacked;
    return writer.TakeCopy(Input, Index, Record, std::move(content), NameOf, Pacer);
  }
  if (Written != nullptr) return Written->TakeCopy(Input, Index, Record, std::move(content), NameOf, Pacer);
  if (Copies) return Copies->Take(Index, Pacer);
  TCopiedStream listed;
  listed.Content = std::move(content);
  listed.FileName = NameOf(Index, Record.Start, listed.Content ? &*listed.Content : nullptr);
  return listed;
}

}  // namespace

namespace {

// The extraction's loop, stream by stream: what each stream's turn does,
// in short steps.
class TExtraction {
 public:
  TExtraction(TFileStream& Input, TFoundStreamList& Found, const std::string& OutputDir,
              TScanProgress& Progress, const TScanOptions& Options, TStreamWriter* Written, TEarlyCopies Early,
              TStreamWriter* Unpacked);

  void Run();

 private:
  // Writes the stream numbered Index from 1; the run's own number is
  // NumberOffset + Index.
  void WriteStream(std::int32_t Index, const TFoundStream& Record);
  // Readies a stream to be taken up from the earlier run's file
  // (TCopiedStream::TakenUp): hashed from that file where the run hashes
  // its files, as a copy hashes what it writes; copied after all where the
  // file was written over since it was claimed, or cannot be read.
  void ReadyToTakeUp(const TFoundStream& Record, TCopiedStream& Stream);
  // Names Stream's file and tells of it, inside the gate; false when the
  // gate is closed.
  bool Commit(std::int32_t Number, const TFoundStream& Record, TCopiedStream& Stream);
  // Tells of the stream as not written, named as it would have been, with
  // Content, or where that is null the description Found holds.
  void Unwritten(std::int32_t Index, const TFoundStream& Record, const TStreamContent* Content,
                 TUnwrittenReason Reason, int SystemCode, std::string FileName = {});
  // Keeps the file name of the stream at Index where a later part of its
  // file continues it, and names in Content, unless it is null, the earlier
  // part it continues as the run numbers and names it.
  void NameParts(std::int32_t Index, const std::string& FileName, TStreamContent* Content);
  // The system's code when Error tells that a file did not fit and the
  // run goes on without it, else 0.
  int NoRoomCode(const std::exception& Error) const;

  TFileStream& Input;
  TFoundStreamList& Found;
  TScanProgress& Progress;
  const TScanOptions& Options;
  TStreamWriter* const Written;
  TStreamWriter* const Unpacked;
  TCommitGate* const Gate;
  const std::int32_t NumberOffset;  // streams are counted from 1 here and numbered from FirstNumber
  const bool Describe;
  TNameOf NameOf;
  // How far the extraction came is told in the bytes of the streams.
  TYieldPacer Pacer;
  std::int64_t BytesDone = 0;  // of the streams before the one being written
  std::optional<TStreamCopies> Copies;
  platform::TOutputFile::TKeepsName Keeps;
  std::vector<std::uint8_t> Buffer;  // where the system cannot copy a stream this thread copies
  bool Stopped = false;  // the gate has closed
  // The names, without their folder, of the streams that later parts
  // continue (TFoundStreamList::IsContinued), by Index.
  std::unordered_map<std::int32_t, std::string> PartNames;
};

TExtraction::TExtraction(TFileStream& Input, TFoundStreamList& Found, const std::string& OutputDir,
                         TScanProgress& Progress, const TScanOptions& Options, TStreamWriter* Written,
                         TEarlyCopies Early, TStreamWriter* Unpacked)
    : Input(Input),
      Found(Found),
      Progress(Progress),
      Options(Options),
      Written(Written),
      Unpacked(Unpacked),
      Gate(Progress.CommitGate()),
      NumberOffset(Options.FirstNumber - 1),
      Describe(Options.DescribeStreams || Options.NamesByContent),
      Pacer(Progress, BytesOf(Found)) {
  const int width = Options.NumberWidth > 0 ? Options.NumberWidth
                                            : static_cast<int>(std::to_string(NumberOffset + Found.FoundCount()).size());
  const bool byContent = Options.NamesByContent;
  const bool byOffset = Options.NamesByOffset;
  const std::int64_t inputSize = Input.Size();
  const std::int32_t numberOffset = NumberOffset;
  NameOf = [OutputDir, width, byContent, byOffset, inputSize, numberOffset](std::int32_t Index, std::int64_t Start,
                                                                           const TStreamContent* Content) {
    const char* extension = byContent && Content ? ContentExtension(*Content) : ".ogg";
    return byOffset ? OffsetFileName(OutputDir, Start, inputSize, (PlaceInName(Content) + extension).c_str())
                    : OutputFileName(OutputDir, numberOffset + Index, width, extension);
  };
  if (!Options.DryRun && Written == nullptr) {
    Copies.emplace(Input, Found, NameOf, Describe, std::move(Early), Options.CopyingThreads, Options.EarlierFiles);
  }
  // Nothing is written over the input, whatever name leads to it, nor, when
  // asked, over any file there but the earlier run's.
  Keeps = [&Input, &Options](const std::string& Name) {
    if (Input.IsSameFile(Name)) return true;
    if (!Options.KeepExistingFiles || !IsTaken(Name)) return false;
    return Options.EarlierFiles == nullptr || !Options.EarlierFiles->Replaceable(Name);
  };
}

void TExtraction::Run() {
  const TFoundStream* record = Found.FoundHead;
  for (std::int32_t index = 1; index <= Found.FoundCount() && record != nullptr; ++index, record = record->Next) {
    Progress.ShowWriting(NumberOffset + index);
    Stopped = Stopped || (Gate != nullptr && Gate->Closed());
    if (Stopped) {
      Unwritten(index, *record, nullptr, urInterrupted, 0);
    } else {
      try {
        Pacer.BeginStream(BytesDone, record->Size);
        WriteStream(index, *record);
        BytesDone += record->Size;
        Pacer.YieldAt(BytesDone);
      } catch (const TRunStopped&) {
        Stopped = true;
      }
      // Copies under way are dropped, with their files.
      if (Stopped) Copies.reset();
    }
    Found.ReleaseContent(*record);
  }
}

void TExtraction::WriteStream(std::int32_t Index, const TFoundStream& Record) {
  TCopiedStream stream;
  try {
    stream = NextStream(Copies, Written, Unpacked, Index, Found, Record, Input, NameOf, Describe, Pacer);
    if (stream.TakenUp) ReadyToTakeUp(Record, stream);
  } catch (const TRunStopped&) {
    Unwritten(Index, Record, nullptr, urInterrupted, 0);
    throw;
  } catch (const Exception& error) {
    const int code = NoRoomCode(error);
    if (code == 0) throw;
    const auto* write = dynamic_cast<const EWriteError*>(&error);
    Unwritten(Index, Record, nullptr, urNoRoom, code, write != nullptr ? write->FileName() : "");
    return;
  }
  const std::int32_t number = NumberOffset + Index;
  NameParts(Index, stream.FileName, stream.Content ? &*stream.Content : nullptr);
  try {
    if (!Commit(number, Record, stream)) {
      Stopped = true;
      Unwritten(Index, Record, stream.Content ? &*stream.Content : nullptr, urInterrupted, 0, stream.FileName);
    }
  } catch (const EWriteError& error) {
    // A file whose last bytes the disk could not take when it was closed.
    const int code = NoRoomCode(error);
    if (code == 0) throw;
    Unwritten(Index, Record, stream.Content ? &*stream.Content : nullptr, urNoRoom, code, stream.FileName);
  }
}

void TExtraction::ReadyToTakeUp(const TFoundStream& Record, TCopiedStream& Stream) {
  const TStreamPieces pieces = Found.PiecesOf(Record);
  const platform::TDigestKinds& kinds = Input.OutputDigests();
  if (Options.EarlierFiles->Holds(pieces)) {
    if (kinds.empty() || !Stream.Content) return;
    if (std::optional<platform::TDigests> digests = Options.EarlierFiles->DigestsOf(pieces, kinds)) {
      Stream.Content->Digests = std::move(*digests);
      return;
    }
  }
  Stream.Output = SaveBuffer(Input, pieces, Stream.FileName, Buffer,
                             [this](std::int64_t Copied) { Pacer.AdvanceInStream(Copied); });
  Stream.TakenUp = false;
}

bool TExtraction::Commit(std::int32_t Number, const TFoundStream& Record, TCopiedStream& Stream) {
  // The file is complete: what it hashed is final.
  if (Stream.Output && Stream.Content) Stream.Content->Digests = Stream.Output->Digests();
  const auto commit = [&] {
    const TStreamContent* content = Stream.Content ? &*Stream.Content : nullptr;
    std::optional<TSkipReason> skipped;
    TEarlierFiles* const earlier = Options.EarlierFiles;
    if (Stream.Skipped) {
      skipped = srInputItself;
    } else if (Stream.TakenUp ? earlier->TakeUp(Found.PiecesOf(Record), Stream.FileName, Keeps) != TEarlierFiles::tuTaken
                              : Stream.Output && !Stream.Output->Commit(Keeps)) {
      const bool input = Input.IsSameFile(Stream.FileName);
      if (input && !Options.SkipInputAsOutput) throw platform::CreateError(Stream.FileName, platform::InputInUseCode());
      skipped = input ? srInputItself : srNameTaken;
    } else if (Stream.Output && earlier != nullptr) {
      earlier->Replaced(Stream.FileName);
    }
    if (skipped) {
      Progress.ShowSkippedStream(Number, Record.Start, Record.Size, Stream.FileName, content, *skipped);
    } else {
      Progress.ShowStream(Number, Record.Start, Record.Size, Stream.FileName, content);
    }
  };
  if (Gate == nullptr) {
    commit();
    return true;
  }
  return Gate->Pass(commit);
}

void TExtraction::Unwritten(std::int32_t Index, const TFoundStream& Record, const TStreamContent* Content,
                            TUnwrittenReason Reason, int SystemCode, std::string FileName) {
  // What the search's walk told of it holds whether it is written or not.
  std::optional<TStreamContent> described;
  if (Content == nullptr && Describe) described = Found.ContentOf(Record);
  if (described) Content = &*described;
  if (FileName.empty()) FileName = NameOf(Index, Record.Start, Content);
  // A Content given was named with the stream's copy.
  NameParts(Index, FileName, described ? &*described : nullptr);
  Progress.ShowUnwrittenStream(NumberOffset + Index, Record.Start, Record.Size, FileName, Content, Reason,
                               SystemCode);
}

void TExtraction::NameParts(std::int32_t Index, const std::string& FileName, TStreamContent* Content) {
  if (Found.IsContinued(Index)) PartNames.insert_or_assign(Index, FileName.substr(platform::FileNameStart(FileName)));
  if (Content == nullptr || !Content->Continues) return;
  TEarlierPart& earlier = *Content->Continues;
  earlier.Number = NumberOffset + earlier.Index;
  if (const auto name = PartNames.find(earlier.Index); name != PartNames.end()) earlier.FileName = name->second;
}

int TExtraction::NoRoomCode(const std::exception& Error) const {
  if (!Options.WriteOnWithoutRoom) return 0;
  int code = 0;
  if (const auto* write = dynamic_cast<const EWriteError*>(&Error)) code = write->SystemCode();
  if (const auto* create = dynamic_cast<const EFCreateError*>(&Error)) code = create->SystemCode();
  return platform::IsLackOfRoom(code) ? code : 0;
}

}  // namespace

void ExtractStreams(TFileStream& Input, TFoundStreamList& Found, const std::string& OutputDir,
                    TScanProgress& Progress, const TScanOptions& Options, TStreamWriter* Written,
                    TEarlyCopies Early, TStreamWriter* Unpacked) {
  TExtraction(Input, Found, OutputDir, Progress, Options, Written, std::move(Early), Unpacked).Run();
}

}  // namespace quillfen
