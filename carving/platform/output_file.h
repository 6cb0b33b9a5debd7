// The platform seam: the output files. Each system writes them in a source
// file of its own (posix/output_file.cpp, win32/output_file.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "carving/platform/digests.h"
#include "carving/platform/input_file.h"

namespace quillfen::platform {

// Readies the process for a run's outputs; called at the start of each. On
// POSIX a file-size limit must end a write with an error, not end the process.
void PrepareForRun();

// How many output files a run may hold open at once beside the few else it
// opens. Unnamed ones (made without a name): on POSIX the process's limit
// on open files, raised as far as it may be, less a reserve. Ones under
// hidden names: as many as the list of temporary files takes beside the
// copies ahead, so that an interruption removes every one. On Windows a
// number that keeps the folder readable, either way.
std::size_t OutputsHeldAtMost(bool Unnamed);

// Gives the output file named From the name To, in the same folder,
// replacing any file there. Returns 0, or the system's code.
int RenameOutput(const std::string& From, const std::string& To);

// An output file that appears under its final name only once it is complete.
// Where the system cannot make it without a name, it is written under a
// hidden one (hidden_name.h), listed among the temporary files that an
// interruption removes.
class TOutputFile {
 public:
  // Creates a new temporary file in the folder of FileName. Throws
  // EFCreateError (naming FileName) when it cannot be created.
  explicit TOutputFile(const std::string& FileName);
  // The same, and the file hashes every byte written to it with each of
  // Digests (Digests). Throws EDigestError as TDigester does.
  TOutputFile(const std::string& FileName, const TDigestKinds& Digests) : TOutputFile(FileName) {
    if (!Digests.empty()) Digester = std::make_unique<TDigester>(Digests);
  }
  // Removes the temporary file unless Commit succeeded.
  ~TOutputFile();

  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Appends Count bytes. Throws EWriteError when the file takes fewer (disk
  // full, file-size limit, a failing disk); EReadError when the system
  // cannot read Data, which lies in a mapping of a file that shrank or
  // whose disk failed.
  void Write(const void* Data, std::size_t Count) {
    WriteBytes(Data, Count);
    Written += static_cast<std::int64_t>(Count);
    if (Digester) Digester->Update(Data, Count);
  }
  // The bytes appended so far.
  std::int64_t Size() const { return Written; }

  // True when the file hashes what it is written: its bytes must then pass
  // through Write, never CopyInKernel, which leaves them unseen.
  bool Hashing() const { return Digester != nullptr; }
  // The digests of every byte written, once the file is complete; computed
  // at the first call, after which nothing more may be written. Empty for a
  // file that does not hash.
  const TDigests& Digests() {
    if (Digester) {
      Done = Digester->Finish();
      Digester.reset();
    }
    return Done;
  }

  // Appends Count bytes of Input from Offset, copied by the system without
  // passing through the process where it can. Returns how many it copied:
  // fewer than Count once the system declines, or cannot tell which side
  // failed; the caller copies the rest itself. Throws EWriteError when the
  // output is full.
  std::int64_t CopyInKernel(TInputFile& Input, std::int64_t Offset, std::int64_t Count);

  // Sets room aside on the disk for the file to grow to Bytes from its
  // start without a write failing for lack of room, its size unchanged;
  // Commit gives back what the file did not take. Returns 0, or the
  // system's code: for lack of room, or where the file system sets none
  // aside (nothing changes then).
  int SetAside(std::int64_t Bytes);

  // True when the file has no name at all, so that it vanishes with the
  // process however it ends; false while it is written under a hidden name.
  bool Unnamed() const { return TemporaryName.empty(); }

  // Makes NewName, which lies in the folder of the name the file was created
  // for, the name Commit gives: for a file written before its name was
  // known.
  void Rename(const std::string& NewName) { FileName = NewName; }

  // Says whether the file a taken name leads to must stay, as the input
  // must, whatever name leads to it.
  using TKeepsName = std::function<bool(const std::string& Name)>;

  // Closes the file and gives it its final name, replacing any file or
  // symbolic link there (a link is replaced, not followed), unless Keeps
  // says what the name leads to must stay: then the file is dropped, nothing
  // changes, and the answer is false. Where the system tells a free name
  // from a taken one as it names the file (POSIX, unnamed files), Keeps is
  // asked only about a taken one, so that a fresh folder costs no look-up
  // per file. Throws EWriteError when closing reports a lost write,
  // EFCreateError when the name cannot be given.
  bool Commit(const TKeepsName& Keeps = {});

 private:
  // Write, without the hashing: the system's part.
  void WriteBytes(const void* Data, std::size_t Count);

  std::unique_ptr<TDigester> Digester;  // while the file hashes what it is written
  TDigests Done;
  std::string FileName;
  std::string TemporaryName;
  std::intptr_t NativeHandle = -1;
  std::int64_t SetAsideTo = 0;  // the room set aside, from the file's start
  std::int64_t Written = 0;
  bool Committed = false;
};

}  // namespace quillfen::platform
