// The hidden name under which an output is written until it is complete,
// where the system cannot write it without a name.
#pragma once

#include <functional>
#include <string>

namespace quillfen::platform {

// ".NAME.XXXXXXXX.part" in Folder (which ends with a path separator, or is
// empty), XXXXXXXX random: a folder listing shows no half-written stream
// under a name a user would open. Safe to call from several threads.
std::string HiddenNameFor(const std::string& Folder, const std::string& Name);

// HiddenNameFor the folder and the name of FileName.
std::string HiddenNameBeside(const std::string& FileName);

// Makes a file under a hidden name beside FileName: calls Make with one
// fresh name after another, each listed as a temporary file while its file
// is made (MakeListed), until Make returns anything but NameTakenCode, 100
// names at the most. Returns Make's last result, 0 for a file made, and
// leaves in Name the name it was made under (empty when none was).
int MakeHiddenFile(const std::string& FileName, std::string& Name,
                   const std::function<int(const std::string& Name)>& Make);

}  // namespace quillfen::platform
