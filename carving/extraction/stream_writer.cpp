#include "carving/extraction/stream_writer.h"

#include <algorithm>
#include <stdexcept>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/system_errors.h"

namespace quillfen {
namespace {

// What a stream's file is made as until its name is known: only its folder
// counts, and where the system writes under a hidden name, this text.
constexpr const char* NameWhileWritten = "stream.ogg";

// The most a copy out of the scratch file moves at once.
constexpr std::size_t CopyChunk = std::size_t{1} << 20;

}  // namespace

TStreamWriter::TStreamWriter(std::string FilesDir, const TScanOptions& Options, std::function<void()> BeforeFirstFile,
                             std::size_t HeldAtMost)
    : FilesDir(std::move(FilesDir)),
      DryRun(Options.DryRun),
      SkipInput(Options.SkipInputAsOutput),
      WriteOnWithoutRoom(Options.WriteOnWithoutRoom),
      Digests(Options.Digests),
      BeforeFirstFile(std::move(BeforeFirstFile)),
      HeldAtMost(HeldAtMost),
      HiddenHeldAtMost(std::min(HeldAtMost, platform::OutputsHeldAtMost(false))) {}

TStreamWriter::~TStreamWriter() = default;

void TStreamWriter::Take(std::int64_t Offset, std::span<const std::uint8_t> Bytes) {
  if (!Walked) {
    Walked.emplace();
    Walked->Start = Offset;
    if (!DryRun && !Failed) Open(*Walked);
  }
  Walked->Size += static_cast<std::int64_t>(Bytes.size());
  if (!Failed && (Walked->Output || Walked->Staged >= 0)) Write(*Walked, Bytes);
}

// A stream begun at 1000 that got chunks of 400 and 200 bytes must end at 1600; any other end
// throws.
void TStreamWriter::End(std::int64_t EndOffset) {
  if (!Walked || EndOffset != Walked->Start + Walked->Size) {
    throw std::logic_error("a stream of an input read once ended where its bytes did not");
  }
  // With a limit of 2, the third stream finds Held at 2 and goes to the scratch file.
  if (Walked->Output) ++Held;
  Ended.push_back(std::move(*Walked));
  Walked.reset();
}

void TStreamWriter::DropUnended() {
  if (Walked && Walked->Staged >= 0) Scratch->Discard(Walked->Staged, Walked->Size);
  Walked.reset();
}

void TStreamWriter::DropAfter(std::size_t Kept) {
  DropUnended();
  while (Ended.size() > Kept) {
    TWritten& dropped = Ended.back();
    if (dropped.Output) --Held;
    if (dropped.Staged >= 0) Scratch->Discard(dropped.Staged, dropped.Size);
    Ended.pop_back();
  }
}

void TStreamWriter::Open(TWritten& Stream) {
  try {
    if (!FolderReady) {
      if (BeforeFirstFile) BeforeFirstFile();
      FolderReady = true;
    }
    // Files under hidden names outlive a process that is killed, and only
    // so many are listed for an interruption to remove.
    if (Held < (HiddenNames ? HiddenHeldAtMost : HeldAtMost)) {
      Stream.Output = std::make_unique<platform::TOutputFile>(FilesDir + NameWhileWritten, Digests);
      HiddenNames = HiddenNames || !Stream.Output->Unnamed();
      return;
    }
    if (!Scratch) Scratch = std::make_unique<platform::TScratchFile>(FilesDir);
    Stream.Staged = Scratch->Size();
  } catch (const EFCreateError& error) {
    // The folder that cannot be made is told as it stands; a file that
    // cannot be made, under the name it gets.
    Fail(Stream, FolderReady ? TFailure{nullptr, true, error.SystemCode()} : TFailure{std::current_exception()});
  }
}

void TStreamWriter::Write(TWritten& Stream, std::span<const std::uint8_t> Bytes) {
  try {
    if (Stream.Output) {
      Stream.Output->Write(Bytes.data(), Bytes.size());
    } else {
      Scratch->Write(Bytes.data(), Bytes.size());
    }
  } catch (const EWriteError& error) {
    Fail(Stream, TFailure{nullptr, false, error.SystemCode()});
  }
}

void TStreamWriter::Fail(TWritten& Stream, TFailure Failure) {
  Stream.Failure = std::move(Failure);
  Stream.Output.reset();
  if (Stream.Staged >= 0) Scratch->Discard(Stream.Staged, Stream.Size);
  Stream.Staged = -1;
  // A stream that did not fit leaves room for smaller ones, where the run
  // goes on without it.
  Failed = Failed || !WriteOnWithoutRoom || !platform::IsLackOfRoom(Stream.Failure->SystemCode);
}

TCopiedStream TStreamWriter::TakeCopy(TFileStream& Input, std::int32_t Number, const TFoundStream& Record,
                                      std::optional<TStreamContent> Content, const TNameOf& NameOf,
                                      TYieldPacer& Pacer) {
  if (Ended.empty() || Ended.front().Start != Record.Start || Ended.front().Size != Record.Size) {
    throw std::logic_error("the streams written from an input read once are not the streams found");
  }
  TWritten stream = std::move(Ended.front());
  Ended.pop_front();
  if (stream.Output) --Held;
  TCopiedStream copied;
  copied.Content = std::move(Content);
  copied.FileName = NameOf(Number, Record.Start, copied.Content ? &*copied.Content : nullptr);
  if (DryRun) return copied;
  // Nothing is written over the input, whatever name leads to it.
  if (Input.IsSameFile(copied.FileName)) {
    if (!SkipInput) throw platform::CreateError(copied.FileName, platform::InputInUseCode());
    copied.Skipped = true;
    return copied;
  }
  if (stream.Failure) {
    if (stream.Failure->AsThrown) std::rethrow_exception(stream.Failure->AsThrown);
    if (stream.Failure->Created) throw platform::CreateError(copied.FileName, stream.Failure->SystemCode);
    throw EWriteError(copied.FileName, stream.Failure->SystemCode);
  }
  if (stream.Output) {
    stream.Output->Rename(copied.FileName);
    copied.Output = std::move(stream.Output);
  } else if (stream.Staged >= 0) {
    copied.Output = CopyOut(stream, copied.FileName, Pacer);
  } else {
    throw std::logic_error("a stream of an input read once was not written");
  }
  return copied;
}

std::unique_ptr<platform::TOutputFile> TStreamWriter::CopyOut(const TWritten& Stream, const std::string& FileName,
                                                              TYieldPacer& Pacer) {
  auto output = std::make_unique<platform::TOutputFile>(FileName, Digests);
  if (Buffer.empty()) Buffer.resize(CopyChunk);
  for (std::int64_t copied = 0; copied < Stream.Size;) {
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(Stream.Size - copied, CopyChunk));
    Scratch->ReadAt(Stream.Staged + copied, Buffer.data(), chunk);
    output->Write(Buffer.data(), chunk);
    copied += static_cast<std::int64_t>(chunk);
    Pacer.AdvanceInStream(copied);
  }
  Scratch->Discard(Stream.Staged, Stream.Size);
  return output;
}

}  // namespace quillfen
