#include "carving/run.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <vector>

#include "carving/core/errors.h"
#include "carving/core/yield_pacer.h"
#include "carving/extraction/earlier_files.h"
#include "carving/extraction/extraction.h"
#include "carving/extraction/search_copies.h"
#include "carving/extraction/stream_writer.h"
#include "carving/input/input_digests.h"
#include "carving/input/unreadable_areas.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/folder_lock.h"
#include "carving/platform/output_file.h"
#include "carving/platform/path_text.h"
#include "carving/platform/paths.h"
#include "carving/platform/sequential_input.h"
#include "carving/reassembly/part_links.h"
#include "carving/reassembly/reassembly.h"
#include "carving/search/found_streams.h"
#include "carving/search/piece_records.h"
#include "carving/search/search.h"
#include "carving/search/search_again.h"
#include "carving/unpack/unpacker.h"

namespace quillfen {
namespace {

// Keeps the host busy for as long as it lives, so that every way out of a
// run, error or not, switches the host back.
class TBusySwitch {
 public:
  explicit TBusySwitch(TScanProgress& Progress) : Progress(Progress) { Progress.SetBusy(true); }
  ~TBusySwitch() { Progress.SetBusy(false); }
  TBusySwitch(const TBusySwitch&) = delete;
  TBusySwitch& operator=(const TBusySwitch&) = delete;

 private:
  TScanProgress& Progress;
};

std::string WithSeparator(std::string Folder) {
  if (!platform::IsPathSeparator(Folder.back())) Folder += platform::PathSeparator;
  return Folder;
}

std::string SettleOutputDir(const std::string& OutputText) {
  return WithSeparator(OutputText.empty() ? platform::ProgramFolder() : OutputText);
}

// Makes the folder that takes the files, with the folders above it; a
// failure is reported for the first file, which cannot be created.
void MakeFilesFolder(const std::string& FilesDir) {
  std::error_code error;
  std::filesystem::create_directories(PathFromText(FilesDir), error);
  if (error) throw platform::CreateError(OutputFileName(FilesDir, 1, 1), error.value());
}

bool GateClosed(TScanProgress& Progress) {
  const TCommitGate* gate = Progress.CommitGate();
  return gate != nullptr && gate->Closed();
}

// Yields through Pacer between the reads of Input for as long as it lives,
// so that a stop is heeded between the reads of a slow device too.
class TPausesBetweenReads {
 public:
  TPausesBetweenReads(TFileStream& Input, TYieldPacer& Pacer) : Input(Input) {
    Input.BetweenReads([&Pacer] { return Pacer.Yield(); });
  }
  ~TPausesBetweenReads() { Input.BetweenReads({}); }
  TPausesBetweenReads(const TPausesBetweenReads&) = delete;
  TPausesBetweenReads& operator=(const TPausesBetweenReads&) = delete;

 private:
  TFileStream& Input;
};

// The input read once, through a window whose waits let the host stop the
// search, and whose streams go to Written.
std::unique_ptr<TFileStream> OpenReadOnce(const std::string& InputPath, TStreamWriter& Written,
                                          TScanProgress& Progress, const TScanOptions& Options) {
  TYieldPacer waiting(Progress, -1, true);
  const std::size_t windowSize =
      std::clamp(Options.WindowSize, TStreamWindow::SmallestWindowSize, TStreamWindow::DefaultWindowSize);
  return std::make_unique<TFileStream>(std::make_unique<TStreamWindow>(
      platform::OpenSequentialInput(InputPath), Written, [waiting]() mutable { return waiting.Yield(); }, windowSize));
}

// Drops the copies made during the search of streams that start in
// Stretches, which were searched again: their streams may have changed.
void DropCopiesIn(TEarlyCopies& Copies, const std::vector<TSearchRange>& Stretches) {
  for (const TSearchRange& stretch : Stretches) {
    Copies.erase(Copies.lower_bound(stretch.From), Copies.lower_bound(stretch.To));
  }
}

// Waits for the input's digests, yielding meanwhile, and tells them unless
// the host stops the run first.
void TellInputDigests(TInputDigests& Digests, TScanProgress& Progress) {
  const std::optional<platform::TDigests> digests = Digests.Finish([&Progress] {
    Progress.Yield();
    return !Progress.StopSearch() && !GateClosed(Progress);
  });
  if (digests) Progress.ShowInputDigests(*digests);
}

// The input: read once through Written where that is given, its unreadable
// areas kept in Unreadable where the run reads around them.
std::unique_ptr<TFileStream> OpenInput(const std::string& InputPath, TStreamWriter* Written,
                                       TUnreadableAreas& Unreadable, TScanProgress& Progress,
                                       const TScanOptions& Options) {
  std::unique_ptr<TFileStream> input = Written != nullptr
                                           ? OpenReadOnce(InputPath, *Written, Progress, Options)
                                           : std::make_unique<TFileStream>(InputPath, Options.WindowSize, Options.Access);
  for (const TUnreadableArea& area : Options.KnownUnreadable) Unreadable.Add(area);
  if (Options.ReadAroundErrors && Written == nullptr) input->ReadAroundErrors(&Unreadable);
  input->HashOutputs(Options.Digests);
  return input;
}

// Where there is a second core, the streams of a file are copied as they
// are found, into files named once the search is over; not into a folder
// of their own, which only the extraction makes. The search keeps one of
// the copying threads, and a core, to itself.
void StartEarlyCopies(std::optional<TSearchCopies>& Early, TFileStream& Input, const std::string& FilesDir,
                      bool InOutputDir, bool ReadOnce, TScanProgress& Progress, const TScanOptions& Options) {
  const std::size_t copyingThreads = CopyingThreads(Options.CopyingThreads);
  if (!ReadOnce && Options.CopyWhileSearching && !Options.DryRun && InOutputDir && copyingThreads > 1) {
    Early.emplace(Input, OutputFileName(FilesDir, 0, 1), copyingThreads - 1, Progress.CommitGate(),
                  Options.EarlierFiles);
  }
}

// Compressed data met in the input is unpacked and searched, its streams
// written as they are found: by the writer of an input read once, which
// writes the input's own streams too, else by one of their own.
struct TRunUnpacking {
  std::unique_ptr<TStreamWriter> Writer;  // where the input is no input read once
  std::optional<TUnpacker> Unpacker;

  TRunUnpacking(const TScanOptions& Options, TScanProgress& Progress, const TFoundStreamList& Found,
                TStreamWriter* Written, const std::string& FilesDir, bool OwnFolder) {
    if (!Options.Unpack) return;
    if (Written == nullptr) {
      Writer = std::make_unique<TStreamWriter>(
          FilesDir, Options, [&FilesDir, OwnFolder] {
            if (OwnFolder) MakeFilesFolder(FilesDir);
          },
          platform::OutputsHeldAtMost(true) / 4);
    }
    TUnpackLimits limits{Options.UnpackDepth, Options.MaxUnpacked};
    Unpacker.emplace(Progress, Written != nullptr ? *Written : *Writer, Found, limits,
                     Options.DescribeStreams || Options.NamesByContent);
  }
  TUnpacker* Search() { return Unpacker ? &*Unpacker : nullptr; }
  std::int32_t FoundCount() const { return Unpacker ? Unpacker->FoundCount() : 0; }
  // The search is over: a stream inside compressed data it did not end is
  // none, and those found take their places among the input's own.
  void Finish(TFoundStreamList& Found) {
    if (Writer) Writer->DropUnended();
    if (Unpacker) Unpacker->Streams().MergeInto(Found);
  }
};

// Searches Input into Found, keeping the records the rejoining needs, and
// searches again around the spans it skipped, whose stretches go to
// SearchedAgain; what compressed data holds goes to Unpacking. False when a
// failing read cut the search short.
bool SearchInput(TFileStream& Input, TFoundStreamList& Found, TPieceRecords& Records, TUnreadableAreas& Unreadable,
                 std::vector<TSearchRange>& SearchedAgain, TSearchCopies* Early, TRunUnpacking& Unpacking,
                 TScanProgress& Progress, const TScanOptions& Options, bool ReadOnce) {
  try {
    // Rejoining looks back over the whole input, which one read cannot give;
    // reading skipped spans again looks at the pieces around them.
    const bool keepRecords = (Options.Rejoin || Options.ReadAroundErrors) && !ReadOnce;
    const TSearchRange range = Options.Range();
    SearchStreams(Input, Found, Progress, keepRecords ? &Records : nullptr, range, Early, Options.ScoutingThreads,
                  Options.DescribeStreams || Options.NamesByContent, Unpacking.Search());
    if (Options.ReadAroundErrors && !ReadOnce && !Progress.StopSearch()) {
      const std::int32_t count = Found.FoundCount();
      SearchedAgain = SearchAgainAroundSkippedSpans(Input, Found, Records, Unreadable, Progress, range);
      if (Found.FoundCount() != count) Progress.ShowFoundCount(Found.FoundCount() + Unpacking.FoundCount());
    }
  } catch (const EReadError&) {
    return false;
  }
  return true;
}

// Puts the fragmented streams of Found back together. False when a failing
// read cut the rejoining short. The count told adds Inside, the streams
// found inside compressed data, which are not in Found yet.
bool RejoinFound(TFileStream& Input, TFoundStreamList& Found, const TPieceRecords& Records, TScanProgress& Progress,
                 std::int32_t Inside) {
  try {
    const std::int32_t count = Found.FoundCount();
    TYieldPacer pacer(Progress, Input.Size(), true);
    const TPausesBetweenReads pauses(Input, pacer);
    RejoinStreams(Input, Found, Records, pacer);
    if (Found.FoundCount() != count) Progress.ShowFoundCount(Found.FoundCount() + Inside);
  } catch (const EReadError&) {
    return false;
  } catch (const TMappedBytesUnread&) {
    // A page of the map turned out unreadable: the rejoining may have seen
    // zeros for it, so the streams stay as the search found them.
  }
  return true;
}

// Searches and writes what was found. A search that a failing read cuts
// short still hands on the complete streams found before the failure; the
// read error is thrown once they are written. An input read once is written
// while it is searched, and its files named afterwards.
void SearchAndExtract(const std::string& InputPath, const std::string& OutputDir, TScanProgress& Progress,
                      const TScanOptions& Options, bool ReadOnce) {
  TFoundStreamList found;
  const std::string filesDir = Options.Subfolder.empty() ? OutputDir : WithSeparator(OutputDir + Options.Subfolder);
  const bool ownFolder = !Options.DryRun && filesDir != OutputDir;
  std::unique_ptr<TStreamWriter> written;
  if (ReadOnce) {
    written = std::make_unique<TStreamWriter>(filesDir, Options, [&filesDir, ownFolder] {
      if (ownFolder) MakeFilesFolder(filesDir);
    });
  }
  TUnreadableAreas unreadable;
  const std::unique_ptr<TFileStream> input = OpenInput(InputPath, written.get(), unreadable, Progress, Options);
  // Only a search of the whole input reads all of it.
  std::optional<TInputDigests> inputDigests;
  if (!Options.Digests.empty() && Options.SearchFrom <= 0 && Options.SearchTo < 0) {
    inputDigests.emplace(*input, Options.Digests);
  }
  std::optional<TSearchCopies> early;
  StartEarlyCopies(early, *input, filesDir, filesDir == OutputDir, ReadOnce, Progress, Options);
  TRunUnpacking unpacking(Options, Progress, found, written.get(), filesDir, ownFolder);
  TPieceRecords records;
  std::vector<TSearchRange> searchedAgain;
  bool cutOff = !SearchInput(*input, found, records, unreadable, searchedAgain, early ? &*early : nullptr, unpacking,
                             Progress, Options, ReadOnce);
  TEarlyCopies copies = early ? early->Finish() : TEarlyCopies{};
  DropCopiesIn(copies, searchedAgain);
  const bool searchedAll = !cutOff && !Progress.StopSearch() && !GateClosed(Progress);
  if (written) {
    written->DropUnended();
    input->StopReading();
  }
  // A search the host stopped, or a failing input, leaves the streams as found.
  const bool rejoin = !written && Options.Rejoin && searchedAll;
  if (rejoin) cutOff = !RejoinFound(*input, found, records, Progress, unpacking.FoundCount());
  // The rejoining takes the input's own streams alone.
  unpacking.Finish(found);
  // The parts of a file left in parts are told where the list is final.
  if (rejoin && !cutOff) LinkParts(found);
  // The streams end before every area, so the copies, which read on two
  // threads, meet none: a read they see fail is a failure.
  input->ReadAroundErrors(nullptr);
  for (const TUnreadableArea& area : unreadable.List()) {
    Progress.ShowUnreadableArea(area.Start, area.Length, area.SystemCode);
  }
  Progress.ShowPhase(spExtracting);
  Progress.Yield();
  if (!written && ownFolder && found.FoundCount() > 0) MakeFilesFolder(filesDir);
  ExtractStreams(*input, found, filesDir, Progress, Options, written.get(), std::move(copies),
                 unpacking.Writer.get());
  if (cutOff) throw EReadError();
  if (inputDigests && searchedAll && unreadable.List().empty()) TellInputDigests(*inputDigests, Progress);
}

}  // namespace

TScanOutcome RunScan(const std::string& InputPath, const std::string& OutputText, TScanProgress& Progress,
                     const TScanOptions& Options) {
  const bool readOnce = Options.ReadOnceInputs && platform::IsSequentialInput(InputPath);
  if (!readOnce && !platform::IsExistingFile(InputPath)) return soInputNotFound;
  const std::string outputDir = SettleOutputDir(OutputText);
  // A dry run writes nothing, so its folder need not be there yet.
  if (!Options.DryRun && !platform::IsExistingFolder(outputDir)) return soOutputNotFound;

  std::optional<platform::TFolderLock> lock;
  if (Options.LockOutputFolder && !Options.DryRun) {
    lock.emplace(outputDir);
  } else if (Options.LockOutputFolder) {
    if (const std::optional<std::string> holder = platform::FolderLockHolder(outputDir)) {
      throw platform::FolderInUseError(outputDir, *holder);
    }
  }
  platform::PrepareForRun();

  Progress.ShowFoundCount(0);
  TBusySwitch busy(Progress);
  Progress.ShowPhase(spSearching);
  try {
    SearchAndExtract(InputPath, outputDir, Progress, Options, readOnce);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();  // hosts know the engine's errors, not the library's
  }
  Progress.ShowPhase(spDone);
  return soDone;
}

}  // namespace quillfen
