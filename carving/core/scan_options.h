// What a run is asked to do: the parameters of one scan, without the
// machinery that carries it out (run.h), so that every layer may take them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "carving/core/digest_kinds.h"
#include "carving/core/input_access.h"
#include "carving/core/unreadable_area.h"

namespace quillfen {

class TEarlierFiles;

// The offsets a search looks for streams at: From up to, not including, To
// (-1: the input's end).
struct TSearchRange {
  std::int64_t From = 0;
  std::int64_t To = -1;

  // Where the search of the range ends in an input of Size bytes: at To, or
  // at the input's end where that comes first or To is -1.
  std::int64_t EndIn(std::int64_t Size) const { return To < 0 ? Size : std::min(To, Size); }
};

struct TScanOptions {
  // Search only: report each stream through ShowStream with the name it
  // would get, and write nothing; the output folder need not exist.
  bool DryRun = false;
  // The span of the input held at a time, and how it is held.
  std::size_t WindowSize = DefaultInputWindowSize;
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
  // With ReadAroundErrors: areas an earlier search of this input found
  // unreadable, which are not read again but taken as found there, each
  // passed over as it was, skipped spans read again sector by sector as
  // found ones are. Told through ShowUnreadableArea with those found now.
  std::vector<TUnreadableArea> KnownUnreadable;
  // Streams are looked for from SearchFrom on, and only starting before
  // SearchTo (-1: the input's end); one that starts there is followed to
  // its end wherever that is. Positions stay offsets in the input.
  std::int64_t SearchFrom = 0;
  std::int64_t SearchTo = -1;
  TSearchRange Range() const { return {SearchFrom, SearchTo}; }
  // The number of the first stream written; the others are numbered on,
  // padded with zeros to NumberWidth digits (0: those of the last number).
  std::int32_t FirstNumber = 1;
  int NumberWidth = 0;
  // Hash each file written with these as its bytes are written (never
  // read again for it; long streams are then copied through a buffer, not
  // by the kernel), told in ShowStream's Content, so that DescribeStreams
  // is wanted too; and hash the input as it is searched, told through
  // ShowInputDigests. Empty: nothing is hashed.
  TDigestKinds Digests;
  // Unpack the compressed data found anywhere in the input (zip entries,
  // gzip members, zlib, xz, bzip2 and Zstandard streams) and search what it
  // unpacks to, containers inside it too (unpack/unpacker.h); its streams
  // are found at the outermost container's offset. Off, only the input's
  // own bytes are searched.
  bool Unpack = true;
  // How deep containers inside containers are unpacked: 1 for those in the
  // input's own bytes alone.
  int UnpackDepth = 4;
  // The most bytes one container in the input's own bytes unpacks to, those
  // of the containers inside it counted in.
  std::int64_t MaxUnpacked = std::int64_t{4} << 30;
  // The files an earlier run of the same search wrote into the output
  // folder (extraction/earlier_files.h), not owned: a stream of the very
  // pieces of one of them takes that file up under its name instead of
  // being copied, told through ShowStream as one written, and a stream
  // whose name one of the others has is written over it, whatever
  // KeepExistingFiles says. Null: none.
  TEarlierFiles* EarlierFiles = nullptr;
};

}  // namespace quillfen
