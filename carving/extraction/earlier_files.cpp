/*
 * Keeps the files an earlier run left behind and hands them to the streams of the present run,
 * found either by path or by the start of their first piece. Both maps hold indexes into Entries,
 * so an entry is never erased; Gone retires it and the indexes stay valid. Find and Named pass
 * over such entries and leave locking to their callers. The extraction asks Holds first, may then
 * hash the file through DigestsOf, and settles its name with TakeUp.
 */
#include "carving/extraction/earlier_files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "carving/platform/file_errors.h"
#include "carving/platform/output_file.h"
#include "carving/platform/path_text.h"

namespace quillfen {
namespace {

// True when FileName is a regular file (not a link) of Size bytes.
bool IsAsWritten(const TEarlierFile& File) {
  const std::filesystem::path path = PathFromText(File.FileName);
  std::error_code error;
  // symlink_status does not follow a link, so a link to a regular file is refused too. On failure
  // its status is no regular file either, which is why error needs no test here.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // A failed file_size returns the largest uintmax_t, which a Size of -1 would equal after the
  // cast.
  return !error && size == static_cast<std::uintmax_t>(File.Size);
}

}  // namespace

TEarlierFiles::TEarlierFiles(std::vector<TEarlierFile> Files, bool TakeUp) : TakesUp(TakeUp) {
  for (TEarlierFile& file : Files) {
    // Of several records with one name, the first that matches the disk wins.
    if (ByName.count(file.FileName) > 0 || !IsAsWritten(file)) continue;
    const std::size_t index = Entries.size();
    // Both maps are filled before the move below empties file. Without pieces a file gets no place
    // in ByStart, yet by its name it can still be replaced.
    if (!file.Pieces.empty()) ByStart.emplace(file.Pieces.front().Start, index);
    ByName.emplace(file.FileName, index);
    Entries.push_back({std::move(file), false});
  }
}

std::size_t TEarlierFiles::Find(const TStreamPieces& Pieces) const {
  if (!TakesUp || Pieces.empty()) return None;
  const auto [from, to] = ByStart.equal_range(Pieces.front().Start);
  for (auto at = from; at != to; ++at) {
    const TEntry& entry = Entries[at->second];
    // Streams can share a first start and part later: 50 bytes at 100, and the same 50 followed by
    // 20 at 400, both lie under 100.
    if (!entry.Gone && entry.File.Pieces == Pieces) return at->second;
  }
  return None;
}

std::size_t TEarlierFiles::Named(const std::string& Name) const {
  const auto named = ByName.find(Name);
  return named == ByName.end() || Entries[named->second].Gone ? None : named->second;
}

bool TEarlierFiles::Holds(const TStreamPieces& Pieces) const {
  const std::lock_guard<std::mutex> guard(Lock);
  return Find(Pieces) != None;
}

bool TEarlierFiles::MayHold(std::int64_t Start) const {
  const std::lock_guard<std::mutex> guard(Lock);
  if (!TakesUp) return false;
  const auto [from, to] = ByStart.equal_range(Start);
  for (auto at = from; at != to; ++at) {
    const TEntry& entry = Entries[at->second];
    // The end of the stream is not known yet, so the piece's size is not compared.
    if (!entry.Gone && entry.File.Pieces.size() == 1) return true;
  }
  return false;
}

std::optional<platform::TDigests> TEarlierFiles::DigestsOf(const TStreamPieces& Pieces,
                                                          const platform::TDigestKinds& Kinds) const {
  std::string name;
  std::int64_t size = 0;
  {
    // Name and size are copied out so that the lock is free during the long read.
    const std::lock_guard<std::mutex> guard(Lock);
    const std::size_t index = Find(Pieces);
    if (index == None) return std::nullopt;
    name = Entries[index].File.FileName;
    size = Entries[index].File.Size;
  }
  platform::TDigester digester(Kinds);
  std::ifstream file(PathFromText(name), std::ios::binary);
  std::vector<char> buffer(std::size_t{1} << 20);
  std::int64_t read = 0;
  while (file && read < size) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read may fail for being short, but gcount still tells its bytes: 2.5 MiB arrive as
    // 1, 1 and 0.5.
    digester.Update(buffer.data(), static_cast<std::size_t>(file.gcount()));
    read += file.gcount();
  }
  if (read != size) return std::nullopt;
  return digester.Finish();
}

TEarlierFiles::TTakeUp TEarlierFiles::TakeUp(const TStreamPieces& Pieces, const std::string& NewName,
                                             const std::function<bool(const std::string& Name)>& Keeps) {
  const std::lock_guard<std::mutex> guard(Lock);
  const std::size_t index = Find(Pieces);
  if (index == None) return tuNone;
  TEntry& entry = Entries[index];
  if (entry.File.FileName != NewName) {
    // The streams keep their order from run to run, so a name this one
    // takes is never one that a later stream's file still holds; should it
    // be, that stream is copied again.
    const std::size_t holder = Named(NewName);
    std::error_code error;
    const bool taken = std::filesystem::exists(std::filesystem::symlink_status(PathFromText(NewName), error));
    if (holder == None && taken && Keeps && Keeps(NewName)) return tuNameKept;
    // Entries change only after the rename, so a throw leaves both files listed.
    if (const int code = platform::RenameOutput(entry.File.FileName, NewName); code != 0) {
      throw platform::CreateError(NewName, code);
    }
    if (holder != None) Entries[holder].Gone = true;
  }
  entry.Gone = true;
  return tuTaken;
}

bool TEarlierFiles::Replaceable(const std::string& Name) const {
  const std::lock_guard<std::mutex> guard(Lock);
  return Named(Name) != None;
}

void TEarlierFiles::Replaced(const std::string& Name) {
  const std::lock_guard<std::mutex> guard(Lock);
  // A name no earlier file holds is passed over.
  if (const std::size_t index = Named(Name); index != None) Entries[index].Gone = true;
}

std::vector<TEarlierFile> TEarlierFiles::Left() const {
  const std::lock_guard<std::mutex> guard(Lock);
  std::vector<TEarlierFile> left;
  for (const TEntry& entry : Entries) {
    if (!entry.Gone) left.push_back(entry.File);
  }
  return left;
}

}  // namespace quillfen
