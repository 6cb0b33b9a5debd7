// A report as it is written: a file of text added piece by piece, without a
// name until it is complete, so that no reader ever sees half of one and a
// run that dies leaves none; and the times it tells.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include "carving/platform/output_file.h"

namespace quillfen::report {

// The report as it is written: a file without a name in the output folder
// until Commit names it.
class TReportFile {
 public:
  // Creates the unnamed file for FileName. Throws EFCreateError.
  explicit TReportFile(const std::string& FileName);

  // Appends Line and a line break. A failing write is kept for Commit to
  // throw, so that the run goes on. Nothing once committed.
  void Add(const std::string& Line);

  // Sets room aside on the disk for Bytes more than the report holds so
  // far, so that the records still to come fit whatever the streams take;
  // grows the room it has set aside, never shrinks it. Returns 0, or the
  // system's code: for lack of room, or where the file system sets none
  // aside.
  int SetAside(std::int64_t Bytes);

  // Writes what is held back and names the file, replacing any file of its
  // name, giving back the room it did not take. Throws EWriteError or
  // EFCreateError. Once it has been called, nothing more is done.
  void Commit();

  bool Committed() const { return Done; }
  const std::string& FileName() const { return Name; }

 private:
  void Flush();

  std::string Name;
  platform::TOutputFile File;
  std::string Held;
  std::int64_t Size = 0;  // the bytes added so far, held or written
  std::int64_t SetAsideTo = 0;
  std::exception_ptr Failure;
  bool Done = false;
};

// A moment as UTC in ISO 8601 with nanoseconds: "2026-12-15T18:01:28.123456789Z".
std::string IsoTime(std::chrono::system_clock::time_point Time);

}  // namespace quillfen::report
