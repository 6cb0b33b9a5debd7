// The platform seam: the lock a run holds on its output folder for as long
// as it writes there, so that no two runs write into one folder at once.
// The lock is the system's own (a lock of an open file description on
// POSIX, a byte-range lock of an open file on Windows), so that it vanishes
// with the process however the process ends. It sits on a small hidden file
// of ours in the folder, which holds the process id and the command line of
// the run that holds it, for the message of a run refused. Each system keeps
// it in a source file of its own (posix/folder_lock.cpp,
// win32/folder_lock.cpp); folder_lock.cpp holds what both share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillfen::platform {

// The lock file's name in a folder. No run gives it to a stream, and a
// folder that holds it holds no earlier run's file for it.
inline constexpr const char* FolderLockName = ".quillfen-lock";

class TFolderLock {
 public:
  // Takes the lock of Folder, an existing folder (with or without a final
  // separator), and writes this process's id and command line into the
  // lock file. Throws EFolderInUse naming the process that holds the lock.
  // A folder that takes no file of this process (a read-only file system,
  // no permission) or whose file system has no locks gets no lock: no run
  // of this user can write there, so the object holds nothing and the run
  // goes on, to fail at its first file as it would have. Throws
  // EFCreateError when the lock file cannot be made for another reason.
  explicit TFolderLock(const std::string& Folder);
  // Removes the lock file and releases the lock.
  ~TFolderLock();

  TFolderLock(const TFolderLock&) = delete;
  TFolderLock& operator=(const TFolderLock&) = delete;

  // False when the folder got no lock (above).
  bool Held() const { return NativeHandle != -1; }

 private:
  std::string FileName;
  std::intptr_t NativeHandle = -1;
};

// Who holds the lock of Folder, as "pid 4242: quillfen-carve big.img out",
// or nothing when no process does (also when Folder does not exist). Takes
// no lock and makes nothing, for a run that writes nothing (a dry run).
std::optional<std::string> FolderLockHolder(const std::string& Folder);

// What folder_lock.cpp shares between the systems.
namespace lock_file {

// Folder's lock file: Folder, a separator where it has none at its end,
// and FolderLockName.
std::string PathIn(const std::string& Folder);

// The text a holder writes into the lock file: its process id on one line,
// its command line on the next.
std::string TextOf(std::int64_t ProcessId, const std::vector<std::string>& CommandLine);

// The holder that a lock file's Text names, "pid 4242: quillfen-carve
// big.img out"; "a process that has not said which" for a text that is
// none (a holder that has not written it yet).
std::string HolderIn(const std::string& Text);

}  // namespace lock_file

}  // namespace quillfen::platform
