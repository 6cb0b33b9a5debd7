// The hidden name under which an output is written until it is complete,
// where the system cannot write it without a name.
#pragma once

#include <string>

namespace quillfen {

// ".NAME.XXXXXXXX.part" in Folder (which ends with a path separator, or is
// empty), XXXXXXXX random: a folder listing shows no half-written stream
// under a name a user would open. Safe to call from several threads.
std::string HiddenNameFor(const std::string& Folder, const std::string& Name);

}  // namespace quillfen
