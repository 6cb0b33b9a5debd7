// Windows: the engine keeps a HANDLE in the seam's std::intptr_t handles, and
// reads and writes at 64-bit offsets in pieces the system takes.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillfen::platform {

inline HANDLE Native(std::intptr_t Handle) { return reinterpret_cast<HANDLE>(Handle); }
inline std::intptr_t Stored(HANDLE Handle) { return reinterpret_cast<std::intptr_t>(Handle); }

// True when Path names the file open as Open, also through a link.
bool IsSameFileAs(HANDLE Open, const std::string& Path);

// A file offset as ReadFile and WriteFile take it.
inline OVERLAPPED At(std::int64_t Offset) {
  OVERLAPPED position{};
  const auto offset = static_cast<std::uint64_t>(Offset);
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// The most one ReadFile or WriteFile is asked for.
inline constexpr std::size_t LargestTransfer = std::size_t{1} << 30;

}  // namespace quillfen::platform
