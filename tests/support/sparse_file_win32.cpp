// Sparse files on Windows: NTFS allocates what is written past the end
// unless the file is marked sparse first.
#include <windows.h>
#include <winioctl.h>

#include <filesystem>
#include <stdexcept>

#include "tests/support/sparse_file.h"

namespace quillfen::test {
namespace {

// Path is taken as UTF-8: the char8_t copy makes std::filesystem convert it to the wide form that
// CreateFileW needs. The share mode of 0 makes the open fail while another handle to the file is
// open, so callers close theirs before returning or throwing.
HANDLE OpenForWriting(const std::string& Path, DWORD Disposition) {
  const std::filesystem::path path(std::u8string(Path.begin(), Path.end()));
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, Disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Path);
  return file;
}

}  // namespace

void MakeSparseFile(const std::string& Path, std::int64_t Size) {
  const HANDLE file = OpenForWriting(Path, CREATE_ALWAYS);
  DWORD returned = 0;
  LARGE_INTEGER end{};
  end.QuadPart = Size;
  // The order matters: the file is marked sparse while still empty, then the pointer moves to Size
  // and the end is set there. A failed step skips the rest.
  const bool made = DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr) &&
                    SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  if (!made) throw std::runtime_error("cannot make " + Path + " a sparse file");
}

void WriteAt(const std::string& Path, std::int64_t Offset, const Bytes& Data) {
  const HANDLE file = OpenForWriting(Path, OPEN_EXISTING);
  OVERLAPPED position{};
  // The offset travels as two 32-bit halves: 5 GiB is 0x140000000, which gives Offset 0x40000000
  // and OffsetHigh 1.
  position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(Offset) & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(Offset) >> 32);
  DWORD written = 0;
  const bool done = WriteFile(file, Data.data(), static_cast<DWORD>(Data.size()), &written, &position) &&
                    written == Data.size();
  CloseHandle(file);
  if (!done) throw std::runtime_error("cannot write " + Path);
}

}  // namespace quillfen::test
