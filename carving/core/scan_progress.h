// The run's link to its host: the phases and news it tells, and the
// reasons it gives for a stream left out.
#pragma once

#include <cstdint>
#include <string>

#include "carving/core/commit_gate.h"
#include "carving/core/container_path.h"
#include "carving/core/digest_kinds.h"

namespace quillfen {

// What a stream holds, as the search tells it (format/stream_content.h).
struct TStreamContent;

// The phases of a run, in order. The run tells them as these values alone;
// each host words them itself.
enum TScanPhase {
  spSearching,
  spExtracting,
  spDone,
};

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

// The run's link to its host: named, typed events, never display text.
// Every operation is called on the thread that called RunScan, and must not
// throw.
class TScanProgress {
 public:
  virtual ~TScanProgress() = default;

  // The host switches its inputs off (true) or on again (false).
  virtual void SetBusy(bool Busy) = 0;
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
  // Optional: the run's course, as a host shows it beside the position.
  //
  // The run has entered Phase.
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

  // Optional: the container at the end of Path (outermost first, the first
  // step's offset being in the input) was unpacked only in part, since it
  // met Limit (TScanOptions::UnpackDepth, TScanOptions::MaxUnpacked, or the
  // memory a decoder is let have); the Unpacked bytes it unpacked to until
  // then were searched. Told during the search, as the search meets it.
  virtual void ShowUnpackLimit(const TContainerPath& Path, TUnpackLimit Limit, std::int64_t Unpacked) {
    (void)Path;
    (void)Limit;
    (void)Unpacked;
  }

  // Optional: the digests of every byte of the input, hashed as it was read
  // (TScanOptions::Digests). Told once the streams are written, and only
  // for an input read from its start to its end without an unreadable
  // area: not for a search of a range, one stopped early, or one that
  // failed.
  virtual void ShowInputDigests(const TDigests& Digests) { (void)Digests; }
};

// A progress host that ignores everything.
class TSilentProgress : public TScanProgress {
 public:
  void SetBusy(bool) override {}
  void Yield() override {}
};

}  // namespace quillfen
