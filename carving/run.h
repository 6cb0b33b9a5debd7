// A carving run: one complete "Scan" from two path texts, and the link to the
// host that watches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "carving/commit_gate.h"
#include "carving/file_stream.h"
#include "carving/format/stream_content.h"
#include "carving/platform/digests.h"

namespace quillfen {

// What the run's start checks decided. Failures during the run itself are
// thrown as the errors of errors.h, not returned.
enum TScanOutcome {
  soDone,            // the run was carried out
  soInputNotFound,   // the input names no regular file or block device (nor, when
                     // taken, an input read once)
  soOutputNotFound,  // the output folder does not exist
};

// The phases of a run, in order.
enum TScanPhase {
  spSearching,   // "[Searching]"
  spExtracting,  // "[Extracting]"
  spDone,        // "[Done]"
};

// The status text that shows Phase: "[Searching]", "[Extracting]" or "[Done]".
const char* PhaseText(TScanPhase Phase);

// Why a stream found was left out (ShowSkippedStream).
enum TSkipReason {
  srInputItself,  // its file name leads to the input (TScanOptions::SkipInputAsOutput)
  srNameTaken,    // its file name is taken by a file that must stay (TScanOptions::KeepExistingFiles)
};

// Why a stream that was found was not written (ShowUnwrittenStream).
enum TUnwrittenReason {
  urNoRoom,       // its file did not fit: the disk is full, or a file-size limit was met
  urInterrupted,  // the host closed the run's gate (CommitGate) before its turn
};

// The run's link to its host. Every operation is called on the thread that
// called RunScan, and must not throw.
class TScanProgress {
 public:
  virtual ~TScanProgress() = default;

  // The host switches its inputs off (true) or on again (false).
  virtual void SetBusy(bool Busy) = 0;
  // The host shows a phase: "[Searching]", "[Extracting]" or "[Done]".
  virtual void ShowStatus(const std::string& Text) = 0;
  // The host shows a count of found streams, or the number of the file being written.
  virtual void ShowNumber(std::int32_t N) = 0;
  // The host handles whatever user-interface work is waiting, then returns.
  // Called at least once per MiB searched or copied and after each found and
  // each written stream; a host throttles as it needs.
  virtual void Yield() = 0;

  // Optional: how far the phase has come: Done of its Total bytes. In the
  // search, Done is the offset searched up to and Total the input's size,
  // -1 while it is not known (an input read once tells it only at its end);
  // in the extraction, Done is the bytes of the streams written so far and
  // Total those of all the streams, so that its last news is Done = Total.
  // Called before each Yield.
  virtual void ShowPosition(std::int64_t Done, std::int64_t Total) {
    (void)Done;
    (void)Total;
  }
  // Optional: the stream numbered Number has been written to FileName (or,
  // in a dry run, would be). Content tells what it holds when the run was
  // asked to (TScanOptions::DescribeStreams), and is null otherwise.
  virtual void ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                          const TStreamContent* Content) {
    (void)Number;
    (void)Start;
    (void)Size;
    (void)FileName;
    (void)Content;
  }
  // Optional: the stream numbered Number was not written, since its file
  // name FileName leads to the input itself or to a file that must stay, as
  // Reason tells.
  virtual void ShowSkippedStream(std::int32_t Number, std::int64_t Start, std::int64_t Size,
                                 const std::string& FileName, const TStreamContent* Content, TSkipReason Reason) {
    (void)Number;
    (void)Start;
    (void)Size;
    (void)FileName;
    (void)Content;
    (void)Reason;
  }
  // Optional: the stream numbered Number was not written, for Reason, and
  // would have been FileName (named without its content where that was not
  // known yet); SystemCode is the system's code for a file that did not fit
  // (TScanOptions::WriteOnWithoutRoom), 0 for an interruption. Content is
  // null unless the stream was described before it failed.
  virtual void ShowUnwrittenStream(std::int32_t Number, std::int64_t Start, std::int64_t Size,
                                   const std::string& FileName, const TStreamContent* Content,
                                   TUnwrittenReason Reason, int SystemCode) {
    (void)Number;
    (void)Start;
    (void)Size;
    (void)FileName;
    (void)Content;
    (void)Reason;
    (void)SystemCode;
  }
  // Optional: the news of ShowStatus and ShowNumber as named, typed events,
  // for a host that keeps the phase, the count and the file number apart
  // instead of reading them back from texts. Each comes right after the
  // ShowStatus or ShowNumber that carries the same news.
  //
  // The run has entered Phase; ShowStatus showed PhaseText(Phase).
  virtual void ShowPhase(TScanPhase Phase) { (void)Phase; }
  // Count streams have been found: 0 as the run starts, then one more after
  // each stream the search finds.
  virtual void ShowFoundCount(std::int32_t Count) { (void)Count; }
  // The stream numbered Number (from 1) is about to be written, or in a dry
  // run listed.
  virtual void ShowWriting(std::int32_t Number) { (void)Number; }

  // Optional: asked after each yield of the search. True ends the search
  // there, as if the input ended: the streams found so far are written as
  // usual and the run ends normally. The search's last ShowPosition tells
  // how far it came: a search from there on (TScanOptions::SearchFrom)
  // finds the streams this one left, and none of those it found.
  virtual bool StopSearch() { return false; }

  // Optional: the gate under which the run names each stream's file and
  // tells of it (ShowStream), owned by the host, which may close it from
  // another thread to end the run at once: the search stops as StopSearch
  // does, copies under way are dropped, and every stream not named by then
  // is told through ShowUnwrittenStream (urInterrupted), without a read or
  // a write; RunScan then returns as usual. Null: the run has none.
  virtual TCommitGate* CommitGate() { return nullptr; }

  // Optional: Length bytes of the input from Start on could not be read,
  // the system failing them with SystemCode, and were passed over
  // (TScanOptions::ReadAroundErrors). Told once the search and the
  // rejoining end, area by area in the input's order, before the
  // extraction.
  virtual void ShowUnreadableArea(std::int64_t Start, std::int64_t Length, int SystemCode) {
    (void)Start;
    (void)Length;
    (void)SystemCode;
  }

  // Optional: the digests of every byte of the input, hashed as it was read
  // (TScanOptions::Digests). Told once the streams are written, and only
  // for an input read from its start to its end without an unreadable
  // area: not for a search of a range, one stopped early, or one that
  // failed.
  virtual void ShowInputDigests(const platform::TDigests& Digests) { (void)Digests; }
};

// A progress host that ignores everything.
class TSilentProgress : public TScanProgress {
 public:
  void SetBusy(bool) override {}
  void ShowStatus(const std::string&) override {}
  void ShowNumber(std::int32_t) override {}
  void Yield() override {}
};

struct TScanOptions {
  // Search only: report each stream through ShowStream with the name it
  // would get, and write nothing; the output folder need not exist.
  bool DryRun = false;
  // The span of the input held at a time, and how it is held.
  std::size_t WindowSize = TFileStream::DefaultWindowSize;
  TInputAccess Access = iaMapped;
  // Tell what each stream holds, for ShowStream: from the pages the search
  // and the rejoining take, as they take them (stream_content.h).
  bool DescribeStreams = false;
  // Name each file with the extension that fits its content (see
  // ContentExtension) instead of ".ogg"; implies DescribeStreams.
  bool NamesByContent = false;
  // Put streams whose files lie in fragments back together (reassembly.h);
  // off, each contiguous piece is written as found.
  bool Rejoin = true;
  // Name each file by its stream's start in the input, in hexadecimal
  // padded to the digits of the input's size, instead of by its number.
  bool NamesByOffset = false;
  // A stream whose file does not fit (the disk full, a file-size limit) is
  // dropped, told through ShowUnwrittenStream (urNoRoom), and the streams
  // after it are still written, each that fits; without this, the run
  // fails there with EWriteError, the files before it staying.
  bool WriteOnWithoutRoom = false;
  // A stream whose file name leads to the input itself is left out, told
  // through ShowSkippedStream, and the run goes on; without this, the run
  // fails there with EFCreateError.
  bool SkipInputAsOutput = false;
  // A stream whose file name is taken by any file is left out as well, told
  // through ShowSkippedStream (srNameTaken), so that the run replaces no
  // file it did not write; without this, the file there is replaced.
  bool KeepExistingFiles = false;
  // The output folder is locked for the run (platform/folder_lock.h), so
  // that no other run writes into it meanwhile: a folder locked by another
  // run makes this one throw EFolderInUse before any search, also a dry
  // run, which takes no lock itself. Off for a host that holds the lock
  // over several runs itself.
  bool LockOutputFolder = true;
  // Also take an input that can be read only once, in order: standard input
  // as "-", a pipe, a FIFO (sequential_input.h). It is searched as it
  // arrives, each stream written while it is walked and named once the
  // search has ended, with the names, listing and content a file of the
  // same bytes gives. Without this, such an input is soInputNotFound.
  bool ReadOnceInputs = false;
  // Copy each stream, where there is a second core, as the search finds it
  // (a long one as its pages are walked) into a file named once the search
  // is over (search_copies.h); off, every copy waits for the search's end.
  bool CopyWhileSearching = true;
  // How many threads copy streams at once, the run's own among them; 0: one
  // a core, up to four (CopyingThreads).
  std::size_t CopyingThreads = 0;
  // How many threads look for pages ahead of the search, in the bytes the
  // system has cached (page_scouts.h); none given: one a core beside the
  // search's, up to three (ScoutingThreads).
  std::optional<std::size_t> ScoutingThreads;
  // A folder below the output folder to write the files into instead, as a
  // relative path; made, with the folders above it, when the first file is
  // written. The output folder itself must exist, as always.
  std::string Subfolder;
  // A read that the system fails with an I/O error does not end the search:
  // the failing area is skipped in growing steps (TAreaReader), read again
  // sector by sector once the search is over where streams lie around it
  // (search_again.h), told through ShowUnreadableArea and passed over, and a
  // stream that reaches into it ends with its last page before it. Off, such
  // a read ends the search as any failing read does.
  bool ReadAroundErrors = false;
  // Streams are looked for from SearchFrom on, and only starting before
  // SearchTo (-1: the input's end); one that starts there is followed to
  // its end wherever that is. Positions stay offsets in the input.
  std::int64_t SearchFrom = 0;
  std::int64_t SearchTo = -1;
  // The number of the first stream written; the others are numbered on,
  // padded with zeros to NumberWidth digits (0: those of the last number).
  std::int32_t FirstNumber = 1;
  int NumberWidth = 0;
  // Hash each file written with these as its bytes are written (never
  // read again for it; long streams are then copied through a buffer, not
  // by the kernel), told in ShowStream's Content, so that DescribeStreams
  // is wanted too; and hash the input as it is searched, told through
  // ShowInputDigests. Empty: nothing is hashed.
  platform::TDigestKinds Digests;
};

// Carries out one scan. InputPath and OutputText are taken as the user typed
// them; relative paths are relative to the current folder. An empty
// OutputText means the folder of the running executable.
//
// Checks the input first, then the output folder, and returns an outcome
// without touching the host when one fails. Otherwise switches the host busy,
// shows "[Searching]", searches and rejoins fragmented streams (showing the
// count once more when that changed it), shows "[Extracting]", writes each
// stream as a numbered ".ogg" file, shows "[Done]" and switches the host
// back. A host
// that stops the search early (StopSearch) gets the same, for the streams
// found until then.
//
// The output folder is locked for the run (TScanOptions::LockOutputFolder):
// EFolderInUse when another run holds it.
//
// A run that fails throws; by then it has released the input and the list
// and switched the host back, and the status shows the phase it failed in.
// When the system fails a read of the input (or the input shrinks), the
// streams found before the failing spot are still written before "Stream
// read error" is thrown; with ReadAroundErrors, an I/O error is no failure.
TScanOutcome RunScan(const std::string& InputPath, const std::string& OutputText,
                     TScanProgress& Progress, const TScanOptions& Options = {});

}  // namespace quillfen
