#include "run.h"

#include <csignal>
#include <new>

#include "errors.h"
#include "extraction.h"
#include "found_streams.h"
#include "paths.h"
#include "search.h"

namespace quillfen {
namespace {

// Keeps the host busy for as long as it lives, so that every way out of a
// run, error or not, switches the host back.
class TBusySwitch {
 public:
  explicit TBusySwitch(TScanProgress& Progress) : Progress(Progress) { Progress.SetBusy(true); }
  ~TBusySwitch() { Progress.SetBusy(false); }
  TBusySwitch(const TBusySwitch&) = delete;
  TBusySwitch& operator=(const TBusySwitch&) = delete;

 private:
  TScanProgress& Progress;
};

std::string SettleOutputDir(const std::string& OutputText) {
  std::string outputDir = OutputText.empty() ? ProgramFolder() : OutputText;
  if (outputDir.back() != '/') outputDir += '/';
  return outputDir;
}

// Searches and writes what was found. A search that the input cuts short
// still hands on the complete streams found before the cut; the read error
// is thrown once they are written.
void SearchAndExtract(const std::string& InputPath, const std::string& OutputDir, TScanProgress& Progress,
                      const TScanOptions& Options) {
  TFoundStreamList found;
  TFileStream input(InputPath, Options.BlockSize);
  bool cutOff = false;
  try {
    SearchStreams(input, found, Progress);
  } catch (const EReadError&) {
    cutOff = true;
  }
  Progress.ShowStatus("[Extracting]");
  Progress.Yield();
  ExtractStreams(input, found, OutputDir, Progress, Options.DryRun);
  if (cutOff) throw EReadError();
}

}  // namespace

TScanOutcome RunScan(const std::string& InputPath, const std::string& OutputText, TScanProgress& Progress,
                     const TScanOptions& Options) {
  if (!IsExistingFile(InputPath)) return soInputNotFound;
  const std::string outputDir = SettleOutputDir(OutputText);
  if (!IsExistingFolder(outputDir)) return soOutputNotFound;

  // A file-size limit must end the write with an error, not the process.
  std::signal(SIGXFSZ, SIG_IGN);

  Progress.ShowNumber(0);
  TBusySwitch busy(Progress);
  Progress.ShowStatus("[Searching]");
  try {
    SearchAndExtract(InputPath, outputDir, Progress, Options);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();  // hosts know the engine's errors, not the library's
  }
  Progress.ShowStatus("[Done]");
  return soDone;
}

}  // namespace quillfen
