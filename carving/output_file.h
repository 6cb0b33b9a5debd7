// TOutputFile: an output file that appears under its final name only once it
// is complete.
#pragma once

#include <string>

namespace quillfen {

class TOutputFile {
 public:
  // Creates a new temporary file, exclusively, in the folder of FileName.
  // Throws EFCreateError (naming FileName) when it cannot be created.
  explicit TOutputFile(const std::string& FileName);
  // Removes the temporary file unless Commit succeeded.
  ~TOutputFile();

  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  int Handle() const { return Descriptor; }

  // Closes the temporary file and renames it to FileName, replacing any file
  // or symbolic link there (a link is replaced, not followed). Throws
  // EWriteError when closing reports a lost write, EFCreateError when the
  // rename fails.
  void Commit();

 private:
  std::string FileName;
  std::string TemporaryName;
  int Descriptor = -1;
  bool Committed = false;
};

}  // namespace quillfen
