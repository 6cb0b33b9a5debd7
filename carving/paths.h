// The run's questions about paths.
#pragma once

#include <string>

namespace quillfen {

// True when Path names something that can be read to an end: a regular file
// or a block device, also through symbolic links. Folders, FIFOs, sockets and
// character devices are not files here; nothing is opened, so nothing waits.
bool IsExistingFile(const std::string& Path);

// True when Path names an existing folder.
bool IsExistingFolder(const std::string& Path);

// The folder of the running executable, ending with "/".
std::string ProgramFolder();

// Path made absolute against the current folder, for messages.
std::string FullPath(const std::string& Path);

}  // namespace quillfen
