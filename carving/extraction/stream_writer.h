// The streams of an input read once, written while the search walks them.
//
// Such an input cannot be read again once searched, so each stream is
// written as it passes (the drain of its window, stream_window.h) into a
// file without a name; its name waits for the end of the search, since the
// names depend on the count, the input's size and each stream's content. The
// extraction then names the files in order (ExtractStreams), the same names
// a run over a file of the same bytes gives.
//
// Complete streams wait in files held open, as many as the system lets the
// process hold (OutputsHeldAtMost); the rest wait in one scratch file and
// are copied out as they are named. Where the folder makes no unnamed
// files, only as many wait under hidden names as an interruption removes;
// none is left under a name of its own before it is complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "carving/core/scan_options.h"
#include "carving/core/yield_pacer.h"
#include "carving/extraction/stream_copies.h"
#include "carving/format/stream_content.h"
#include "carving/input/file_stream.h"
#include "carving/input/stream_window.h"
#include "carving/platform/output_file.h"
#include "carving/platform/scratch_file.h"
#include "carving/search/found_streams.h"
#include "carving/unpack/unpacked_streams.h"

namespace quillfen {

class TStreamWriter final : public TUnpackedDrain {
 public:
  // Writes into FilesDir, which ends with a path separator; calls
  // BeforeFirstFile before it makes the first file (it may throw
  // EFCreateError). Of Options, heeds DryRun (nothing is written),
  // SkipInputAsOutput, WriteOnWithoutRoom (after a file that did not
  // fit, the next streams are still written) and Digests (each file hashes
  // its bytes). At most HeldAtMost complete streams wait in files
  // held open.
  TStreamWriter(std::string FilesDir, const TScanOptions& Options, std::function<void()> BeforeFirstFile,
                std::size_t HeldAtMost = platform::OutputsHeldAtMost(true));
  ~TStreamWriter() override;

  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;

  // The drain: the bytes of the stream being walked, and its end. A failing
  // write does not stop the search: the failure is kept for the stream's
  // turn in the extraction, and nothing more is written (but for a file
  // that did not fit, with WriteOnWithoutRoom).
  void Take(std::int64_t Offset, std::span<const std::uint8_t> Bytes) override;
  void End(std::int64_t End) override;

  // The search has ended, stopped or failed: a stream it did not end is no
  // stream, and its bytes are dropped.
  void DropUnended();

  // Streams found inside compressed data are written in the same way
  // (unpacked_streams.h): a search stopped inside a container drops them.
  std::size_t EndedCount() const override { return Ended.size(); }
  void DropAfter(std::size_t Kept) override;

  // The copy of the stream numbered Number, the next in order, whose record
  // is Record and whose description is Content (none where the streams are
  // not described): named NameOf(Number, start, content), and complete but
  // not yet committed, as TStreamCopies::Take hands it back; a stream whose
  // name leads to Input itself is handed back Skipped (or, without
  // SkipInputAsOutput, fails). Throws the error its writing met, now naming
  // its file, or what the copy out of the scratch file throws.
  TCopiedStream TakeCopy(TFileStream& Input, std::int32_t Number, const TFoundStream& Record,
                         std::optional<TStreamContent> Content, const TNameOf& NameOf, TYieldPacer& Pacer);

 private:
  // Why a stream's file could not be written, told once its name is known.
  struct TFailure {
    std::exception_ptr AsThrown;  // thrown as it is, when it names no stream
    bool Created = true;          // false: the file could not be created
    int SystemCode = 0;
  };
  struct TWritten {
    // Declared, so that std::optional may make one while this class is
    // still being defined (clang asks for its default member initializers).
    TWritten() {}

    std::int64_t Start = 0;
    std::int64_t Size = 0;
    std::unique_ptr<platform::TOutputFile> Output;  // held open, or
    std::int64_t Staged = -1;                       // its offset in the scratch file
    std::optional<TFailure> Failure;
  };

  // Makes the file the stream being walked goes into.
  void Open(TWritten& Stream);
  void Write(TWritten& Stream, std::span<const std::uint8_t> Bytes);
  void Fail(TWritten& Stream, TFailure Failure);
  // A file for a staged stream, copied out of the scratch file.
  std::unique_ptr<platform::TOutputFile> CopyOut(const TWritten& Stream, const std::string& FileName,
                                                 TYieldPacer& Pacer);

  const std::string FilesDir;
  const bool DryRun;
  const bool SkipInput;
  const bool WriteOnWithoutRoom;
  const platform::TDigestKinds Digests;  // each file hashes its bytes with these
  const std::function<void()> BeforeFirstFile;
  const std::size_t HeldAtMost;
  const std::size_t HiddenHeldAtMost;  // where the files get hidden names
  bool HiddenNames = false;            // the folder makes no unnamed files
  bool FolderReady = false;
  bool Failed = false;  // once a write failed, nothing more is written
  std::size_t Held = 0;
  std::optional<TWritten> Walked;  // the stream being walked
  std::deque<TWritten> Ended;      // complete, in order, not yet taken
  std::unique_ptr<platform::TScratchFile> Scratch;
  std::vector<std::uint8_t> Buffer;  // for the copies out of the scratch file
};

}  // namespace quillfen
