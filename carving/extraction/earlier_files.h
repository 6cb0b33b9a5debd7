// The files an earlier run of the same search wrote into the output folder,
// for a run that continues it (quillfen-carve --resume): where a stream of
// this run has the very pieces of one of them, that file is taken up under
// the stream's name instead of being copied again, and the others may be
// replaced by this run's files. What is left of them is the host's to
// remove or keep.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "carving/core/stream_pieces.h"
#include "carving/platform/digests.h"

namespace quillfen {

// One file an earlier run wrote, as its record tells it.
struct TEarlierFile {
  std::string FileName;  // its path, made as the run makes its files' paths
  std::int64_t Size = 0;
  TStreamPieces Pieces;  // where its bytes lie in the input
};

class TEarlierFiles {
 public:
  // Files, each still a regular file of its Size at its name (one that is
  // not is no longer the earlier run's: it is left out, and its name is
  // kept from this run as any file's would be). TakeUp false: the input may
  // have changed since, so no file is taken up; they may still be replaced.
  // A file without pieces is never taken up either.
  explicit TEarlierFiles(std::vector<TEarlierFile> Files, bool TakeUp = true);

  TEarlierFiles(const TEarlierFiles&) = delete;
  TEarlierFiles& operator=(const TEarlierFiles&) = delete;

  // True when a file not taken up yet holds a stream of exactly Pieces.
  bool Holds(const TStreamPieces& Pieces) const;
  // True when such a file may hold the stream of one piece that starts at
  // Start, which the search is still walking.
  bool MayHold(std::int64_t Start) const;

  // The digests of Kinds of the file not taken up yet that holds a stream
  // of Pieces, from its own bytes (the input is not read); nothing where
  // there is none, or it cannot be read to its end. Throws EDigestError as
  // TDigester does.
  std::optional<platform::TDigests> DigestsOf(const TStreamPieces& Pieces, const platform::TDigestKinds& Kinds) const;

  // What became of a file to be taken up.
  enum TTakeUp {
    tuTaken,      // it has the name it was to get
    tuNameKept,   // that name leads to a file that must stay: it is left where it is
    tuNone,       // no file not taken up yet holds such a stream
  };
  // Gives the file that holds a stream of Pieces the name NewName, over an
  // earlier file of that name not taken up, unless Keeps says that the file
  // NewName leads to must stay. Throws EFCreateError (naming NewName) when
  // the system fails the rename.
  TTakeUp TakeUp(const TStreamPieces& Pieces, const std::string& NewName,
                 const std::function<bool(const std::string& Name)>& Keeps);

  // True when Name is a file of the earlier run not taken up: this run may
  // write over it.
  bool Replaceable(const std::string& Name) const;
  // A file of this run now has the name Name: an earlier file there is gone.
  void Replaced(const std::string& Name);

  // The files not taken up nor replaced, in their first order. Safe on any
  // thread, beside the others.
  std::vector<TEarlierFile> Left() const;

 private:
  struct TEntry {
    TEarlierFile File;
    bool Gone = false;  // taken up, or replaced
  };

  static constexpr std::size_t None = static_cast<std::size_t>(-1);
  // The entry not gone that holds Pieces, or None. Lock must be held.
  std::size_t Find(const TStreamPieces& Pieces) const;
  // The entry not gone named Name, or None. Lock must be held.
  std::size_t Named(const std::string& Name) const;

  const bool TakesUp;
  mutable std::mutex Lock;
  std::vector<TEntry> Entries;
  std::multimap<std::int64_t, std::size_t> ByStart;  // first piece's start: entry
  std::map<std::string, std::size_t> ByName;
};

}  // namespace quillfen
