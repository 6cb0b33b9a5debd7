// quillfen-fault-fs: a FUSE file system for the tests, showing a folder of
// the real disk with the faults a test switches on. Like many network and
// FUSE file systems it makes no unnamed files (O_TMPFILE), so outputs take
// the hidden temporary names there. Files are opened for direct I/O, so
// that every read and write reaches it (and nothing is mapped).
//
// Usage: quillfen-fault-fs BACKING CONTROL SLOW_MS_PER_MIB MOUNTPOINT
//   While the file CONTROL/fail-reads exists, reads fail with the error
//   number it holds (EIO when it holds none); likewise
//   fail-writes for writes and fail-copies for copy_file_range. While the
//   file CONTROL/bad-ranges exists, a read of any file that touches one of
//   the byte ranges it lists, a line "START LENGTH" each, fails with EIO as
//   a whole, as a disk fails a request that covers a bad sector. While the
//   file CONTROL/flaky-ranges exists, listed in the same way, the first read
//   that touches one of its ranges fails with EIO, and later ones read, as a
//   flaky sector does. After each read it fails, the file system writes how
//   many it has failed so far to CONTROL/failed-reads. Each read, write and
//   copy takes SLOW_MS_PER_MIB milliseconds per MiB.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string Backing;
std::string Control;
long SlowMsPerMiB = 0;

// The reads failed so far, and the flaky ranges that have failed once.
long FailedReads = 0;
std::set<std::pair<long long, long long>> FailedOnce;

std::string Real(const char* Path) { return Backing + Path; }

// The error the fault What fails with while it is on (its file holds the
// number, EIO when it holds none), 0 while it is off.
int Failing(const char* What) {
  std::ifstream fault(Control + "/" + What);
  if (!fault) return 0;
  int code = 0;
  return fault >> code && code > 0 ? code : EIO;
}

void Slow(std::size_t Bytes) {
  if (SlowMsPerMiB > 0) std::this_thread::sleep_for(std::chrono::microseconds(SlowMsPerMiB * 1000 * Bytes >> 20));
}

int Result(int Value) { return Value < 0 ? -errno : Value; }

int GetAttr(const char* Path, struct stat* Info, fuse_file_info* File) {
  return Result(File != nullptr ? fstat(static_cast<int>(File->fh), Info) : lstat(Real(Path).c_str(), Info));
}

int ReadDir(const char* Path, void* Buffer, fuse_fill_dir_t Fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  DIR* folder = opendir(Real(Path).c_str());
  if (folder == nullptr) return -errno;
  while (const dirent* entry = readdir(folder)) Fill(Buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
  closedir(folder);
  return 0;
}

int Open(const char* Path, fuse_file_info* File) {
  const int descriptor = open(Real(Path).c_str(), File->flags);
  if (descriptor < 0) return -errno;
  File->fh = static_cast<std::uint64_t>(descriptor);
  File->direct_io = 1;
  return 0;
}

int Create(const char* Path, mode_t Mode, fuse_file_info* File) {
  const int descriptor = open(Real(Path).c_str(), File->flags | O_CREAT, Mode);
  if (descriptor < 0) return -errno;
  File->fh = static_cast<std::uint64_t>(descriptor);
  File->direct_io = 1;
  return 0;
}

// The ranges listed in the file CONTROL/Name, a line "START LENGTH" each,
// that a byte of the Size bytes from Offset on lies in.
std::vector<std::pair<long long, long long>> RangesTouched(const char* Name, off_t Offset, std::size_t Size) {
  std::ifstream ranges(Control + "/" + Name);
  std::vector<std::pair<long long, long long>> touched;
  long long start = 0;
  long long length = 0;
  while (ranges >> start >> length) {
    if (start < Offset + static_cast<off_t>(Size) && Offset < start + length) touched.emplace_back(start, length);
  }
  return touched;
}

// The error a read of Size bytes from Offset on fails with, or 0.
int ReadFailure(off_t Offset, std::size_t Size) {
  if (const int code = Failing("fail-reads")) return code;
  if (!RangesTouched("bad-ranges", Offset, Size).empty()) return EIO;
  int failure = 0;
  for (const auto& range : RangesTouched("flaky-ranges", Offset, Size)) {
    if (FailedOnce.insert(range).second) failure = EIO;
  }
  return failure;
}

// Written whole under another name first, so that a reader never sees half.
void TellFailedReads() {
  std::ofstream(Control + "/failed-reads.new") << FailedReads << '\n';
  std::rename((Control + "/failed-reads.new").c_str(), (Control + "/failed-reads").c_str());
}

int Read(const char*, char* Buffer, std::size_t Size, off_t Offset, fuse_file_info* File) {
  if (const int code = ReadFailure(Offset, Size)) {
    ++FailedReads;
    TellFailedReads();
    return -code;
  }
  Slow(Size);
  return Result(static_cast<int>(pread(static_cast<int>(File->fh), Buffer, Size, Offset)));
}

int Write(const char*, const char* Data, std::size_t Size, off_t Offset, fuse_file_info* File) {
  if (const int code = Failing("fail-writes")) return -code;
  Slow(Size);
  return Result(static_cast<int>(pwrite(static_cast<int>(File->fh), Data, Size, Offset)));
}

ssize_t CopyRange(const char*, fuse_file_info* In, off_t InOffset, const char*, fuse_file_info* Out,
                  off_t OutOffset, std::size_t Size, int) {
  if (const int code = Failing("fail-copies")) return -code;
  Slow(Size);
  loff_t from = InOffset;
  loff_t to = OutOffset;
  const ssize_t copied =
      copy_file_range(static_cast<int>(In->fh), &from, static_cast<int>(Out->fh), &to, Size, 0);
  return copied < 0 ? -errno : copied;
}

int Release(const char*, fuse_file_info* File) { return Result(close(static_cast<int>(File->fh))); }
int Unlink(const char* Path) { return Result(unlink(Real(Path).c_str())); }
int MakeDir(const char* Path, mode_t Mode) { return Result(mkdir(Real(Path).c_str(), Mode)); }
int RemoveDir(const char* Path) { return Result(rmdir(Real(Path).c_str())); }
int Link(const char* From, const char* To) { return Result(link(Real(From).c_str(), Real(To).c_str())); }
int Symlink(const char* Target, const char* Path) { return Result(symlink(Target, Real(Path).c_str())); }

int ReadLink(const char* Path, char* Buffer, std::size_t Size) {
  const ssize_t length = readlink(Real(Path).c_str(), Buffer, Size - 1);
  if (length < 0) return -errno;
  Buffer[length] = '\0';
  return 0;
}

int Rename(const char* From, const char* To, unsigned int Flags) {
  return Result(renameat2(AT_FDCWD, Real(From).c_str(), AT_FDCWD, Real(To).c_str(), Flags));
}

int Truncate(const char* Path, off_t Size, fuse_file_info* File) {
  return Result(File != nullptr ? ftruncate(static_cast<int>(File->fh), Size) : truncate(Real(Path).c_str(), Size));
}

int StatFs(const char* Path, struct statvfs* Info) { return Result(statvfs(Real(Path).c_str(), Info)); }
int Nothing(const char*, mode_t, fuse_file_info*) { return 0; }
int NoOwner(const char*, uid_t, gid_t, fuse_file_info*) { return 0; }
int NoTimes(const char*, const timespec*, fuse_file_info*) { return 0; }

// A file removed while open goes at once, not under a hidden name of FUSE's.
void* Init(fuse_conn_info*, fuse_config* Config) {
  Config->hard_remove = 1;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s BACKING CONTROL SLOW_MS_PER_MIB MOUNTPOINT\n", argv[0]);
    return 2;
  }
  Backing = argv[1];
  Control = argv[2];
  SlowMsPerMiB = std::atol(argv[3]);
  fuse_operations operations{};
  operations.getattr = GetAttr;
  operations.readdir = ReadDir;
  operations.open = Open;
  operations.create = Create;
  operations.read = Read;
  operations.write = Write;
  operations.copy_file_range = CopyRange;
  operations.release = Release;
  operations.unlink = Unlink;
  operations.mkdir = MakeDir;
  operations.rmdir = RemoveDir;
  operations.link = Link;
  operations.symlink = Symlink;
  operations.readlink = ReadLink;
  operations.rename = Rename;
  operations.truncate = Truncate;
  operations.statfs = StatFs;
  operations.chmod = Nothing;
  operations.chown = NoOwner;
  operations.utimens = NoTimes;
  operations.init = Init;
  // Foreground and one thread: the test owns the process and its end.
  char* arguments[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[4], nullptr};
  return fuse_main(4, arguments, &operations, nullptr);
}
