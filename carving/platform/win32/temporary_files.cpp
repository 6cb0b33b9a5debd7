// The table of temporary files on Windows, for RemoveTemporaryFiles, which
// the console may call from a thread of its own. A file is listed and made
// under the lock, so that the removal finds every file made; once it ran
// (Closing), no more are made.
#include <windows.h>

#include <mutex>
#include <set>

#include "carving/platform/temporary_files.h"
#include "carving/platform/wide_text.h"

namespace quillfen::platform {
namespace {

std::mutex TemporaryLock;
std::set<std::wstring> TemporaryFiles;
bool Closing = false;

}  // namespace

int MakeListed(const std::string& Name, const std::function<int()>& Make) {
  const std::wstring name = Widen(Name);
  const std::lock_guard<std::mutex> guard(TemporaryLock);
  if (Closing) return ERROR_OPERATION_ABORTED;
  TemporaryFiles.insert(name);
  const int error = Make();
  if (error != 0) TemporaryFiles.erase(name);
  return error;
}

void StrikeTemporary(const std::string& Name) {
  const std::wstring name = Widen(Name);
  const std::lock_guard<std::mutex> guard(TemporaryLock);
  TemporaryFiles.erase(name);
}

// The files are open for deletion too (though for nothing else), so that
// they can be removed while they are written; they vanish as the process
// ends.
void RemoveTemporaryFiles() {
  const std::lock_guard<std::mutex> guard(TemporaryLock);
  Closing = true;
  for (const std::wstring& name : TemporaryFiles) DeleteFileW(name.c_str());
}

}  // namespace quillfen::platform
