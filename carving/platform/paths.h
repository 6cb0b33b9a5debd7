// The platform seam: path queries. Each system answers in a source file of
// its own (posix/paths.cpp, win32/paths.cpp).
//
// Paths are UTF-8 text throughout the engine; each side converts them to what
// its system takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillfen::platform {

// The separator the run puts between an output folder and a file name.
extern const char PathSeparator;

// True for every character the system takes as a path separator.
bool IsPathSeparator(char Character);

// Where the last part of Path, the file's own name, starts: right after the
// last path separator (on Windows also after a drive's colon), or 0 when
// Path names no folder.
std::size_t FileNameStart(const std::string& Path);

// True when Path names something that can be read to an end: a regular file,
// or on POSIX a block device, also through symbolic links. Folders, FIFOs,
// sockets and character devices are not files here. Nothing is opened, so
// nothing waits.
bool IsExistingFile(const std::string& Path);

// The size in bytes of the file Path names (IsExistingFile), a block
// device's as the device tells it; -1 when it cannot be told. Opens a
// device, never a file, so nothing waits.
std::int64_t FileSize(const std::string& Path);

// True when Path names an existing folder.
bool IsExistingFolder(const std::string& Path);

// The folder of the running executable, ending with PathSeparator.
std::string ProgramFolder();

// Path made absolute against the current folder and normalised, for messages.
std::string FullPath(const std::string& Path);

}  // namespace quillfen::platform
