// report.xml: the run in Digital Forensics XML (DFXML 2.0), which the tools
// of examiners read: which bytes of which input each file written came
// from, and the files' digests. Beside DFXML's own elements, our facts are
// in our namespace (OwnNamespace, prefix quillfen), where the schema leaves
// room for others'. The document, in order:
//   <dfxml version="2.0.0">
//     <metadata> with dc:type "Carve"
//     <creator>: program, version, build environment (compiler and
//       libraries), execution environment (system, host, architecture,
//       command line, user, start time)
//     <source>: one image_filename per input as given, quillfen:size where
//       the file system tells it
//     one <fileobject> per stream, in the order the run tells them:
//       filename (below the output folder; none for a stream not written,
//       which has error, its reason, instead), filesize, byte_runs (one
//       byte_run per piece, in stream order: file_offset, img_offset, len;
//       a run of zeros has fill="0" and no img_offset; a piece joined to
//       the one before says by which rule in quillfen:joined), hashdigest
//       for each digest, and quillfen:stream (number, start, written,
//       state, its input's image_filename, one quillfen:logical_stream
//       each: serial, codec, duration, first and last page sequence, and
//       in a later part of a file with a lost run the quillfen:continues
//       it holds: number and file of the earlier part, first_lost_page and
//       last_lost_page where pages are lost whole; then
//       one quillfen:damaged each damaged span: its kind, serial, pages,
//       file_offset and len in the file, img_offset where it lies in the
//       input)
//     one quillfen:input per input, after its streams had all been told:
//       its image_filename, hashdigest where it was hashed whole, its
//       unreadable areas, its message, and its counts and outcome
//     quillfen:end: the counts over all inputs and the exit status
//   </dfxml>
// Names are written as xml_text.h says.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "carving/format/stream_content.h"
#include "report/report_file.h"
#include "report/run_facts.h"

namespace quillfen::report {

inline constexpr const char* DfxmlReportName = "report.xml";

// Who made the report, and when.
struct TCreatorFacts {
  std::string Program;  // "quillfen-carve", "quillfen"
  std::string Version;
  // The program's words as it was started, its name first.
  std::vector<std::string> CommandLine;
  std::chrono::system_clock::time_point Started;
};

// One stream, as report.xml tells it.
struct TFileObjectFacts {
  std::string Input;  // as the listing names it
  std::int32_t Number = 0;
  std::int64_t Start = 0;
  std::int64_t Size = 0;
  std::string File;  // below the output folder: the file written, or that a dry run would write
  bool Written = false;
  // Listed by a dry run: no file is written, and File names the one a full
  // run writes.
  bool Listed = false;
  std::string Reason;  // why a stream found was not written; "" for none
  const TStreamContent* Content = nullptr;  // null for a stream not described
};

class TDfxmlReport {
 public:
  // Begins the report, unnamed until Commit, as FileName (TReportFile),
  // with its head, the inputs of Sources as given. Throws EFCreateError.
  TDfxmlReport(const std::string& FileName, const TCreatorFacts& Creator, const std::vector<std::string>& Sources);

  // Takes over the fileobjects and the record of the input Input (as the
  // listing names it) from the report.xml of an earlier run at
  // EarlierFileName, for a run that continues it and leaves that input as
  // it was: they come where this run would tell that input's own. Nothing
  // where there is none. The earlier report is read through once.
  void CarryOver(const std::string& EarlierFileName, const std::string& Input);

  // The fileobject of one stream.
  void AddStream(const TFileObjectFacts& Facts);
  // The record of one input, once its streams are all told; held for the
  // end of the document, where the schema leaves room for it.
  void AddInput(const TInputFacts& Facts);
  // As TReportFile::SetAside, counting what is held for the end too.
  int SetAside(std::int64_t Bytes);
  // Writes what was held, the end and the document's close, and names the
  // file. Throws as TReportFile::Commit. Nothing once committed.
  void Commit(const TEndFacts& Facts);

  bool Committed() const { return File.Committed(); }
  const std::string& FileName() const { return File.FileName(); }

 private:
  // Where the elements of each input lie in the earlier report: [from, to)
  // in bytes, by the input's image_filename element as written.
  struct TEarlierElements {
    std::vector<std::pair<std::int64_t, std::int64_t>> FileObjects;
    std::pair<std::int64_t, std::int64_t> Input{0, 0};
  };
  void IndexEarlier(const std::string& EarlierFileName);
  // The bytes of the earlier report in [From, To).
  std::string EarlierBytes(std::int64_t From, std::int64_t To);

  TReportFile File;
  std::string HeldInputs;
  std::string EarlierName;  // of the report indexed
  std::ifstream Earlier;
  std::map<std::string, TEarlierElements> EarlierInputs;
};

// The record of Facts as one fileobject element, on its lines.
std::string FileObjectXml(const TFileObjectFacts& Facts);

}  // namespace quillfen::report
