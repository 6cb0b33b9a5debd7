#include "cli/carve_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "carving/core/errors.h"
#include "carving/platform/folder_lock.h"
#include "carving/platform/interruption.h"
#include "carving/platform/path_text.h"
#include "carving/platform/paths.h"
#include "carving/platform/sequential_input.h"
#include "carving/platform/shared_storage.h"
#include "carving/platform/system_errors.h"
#include "carving/run.h"
#include "cli/carve_progress.h"
#include "cli/earlier_run.h"
#include "cli/exit_codes.h"
#include "cli/input_walk.h"
#include "cli/output_folder.h"
#include "cli/progress_line.h"
#include "cli/resume.h"
#include "cli/resumed_run.h"
#include "cli/run_report.h"
#include "cli/stream_json.h"
#include "cli/terminal.h"
#include "report/dfxml_report.h"

namespace quillfen::cli {
namespace {

namespace fs = std::filesystem;

// The text of a system error, without what SystemErrorText also leaves out.
std::string ReasonText(const std::error_code& Error) { return platform::WithoutTrailingStops(Error.message()); }

// Why Path is no input file: the system's reason, or what it is instead.
std::string WhyNoInputFile(const std::string& Path) {
  std::error_code error;
  const fs::file_status status = fs::status(PathFromText(Path), error);
  if (error) return ReasonText(error);
  if (fs::is_directory(status)) {
    return ReasonText(std::make_error_code(std::errc::is_a_directory)) + "; -r searches folders";
  }
  return "Not a regular file";
}

// True for the reasons of a folder that takes no files of this process.
bool TakesNoFiles(const std::error_code& Error) {
  return Error == std::errc::read_only_file_system || Error == std::errc::permission_denied ||
         Error == std::errc::operation_not_permitted;
}

// What an input whose Size bytes end at or before --offset Offset is told.
std::string PastTheEnd(std::int64_t Offset, const std::string& Path, std::int64_t Size) {
  return "--offset " + std::to_string(Offset) + " lies past the end of " + Path + " (" + std::to_string(Size) +
         " bytes); nothing searched";
}

// What a run into a folder that another run holds is told.
std::string InUse(const std::string& Holder) { return "in use by another run (" + Holder + "); not searched"; }

// What the program writes as a second interruption ends it at once: blanks
// over a progress line ProgressWidth wide (0 for none), then why it stopped.
std::string Farewell(std::size_t ProgressWidth) {
  std::string text;
  if (ProgressWidth > 0) {
    text += '\r';
    text.append(std::min<std::size_t>(ProgressWidth, 1000), ' ');
    text += '\r';
  }
  return text + ProgramName + ": interrupted again: stopped at once\n";
}

// How long a second interruption waits for the stream being named to be
// recorded, for the run's thread to record the streams left and name the
// report, and for a record under way before it names the report as it
// stands: long enough for a run that is not held up to get there, short
// enough for one held up by a dying disk to end soon.
constexpr auto CommitWait = std::chrono::seconds(1);
constexpr auto ReportWait = std::chrono::seconds(5);
constexpr auto RecordWait = std::chrono::seconds(1);

// The room set aside for the report before the first search: for the run's
// record, and the input's and the end record of a run that finds nothing.
constexpr std::int64_t ReportRoomAtStart = 16 * 1024;

std::string WithSeparator(const std::string& Folder) {
  if (!Folder.empty() && platform::IsPathSeparator(Folder.back())) return Folder;
  return Folder + platform::PathSeparator;
}

// A progress line and a summary only for a person at a terminal.
bool ShowsProgress(const TCarveArguments& Arguments) { return !Arguments.Quiet && IsTerminal(stderr); }

std::string Plural(std::int64_t Count, const char* Word) {
  return std::to_string(Count) + " " + Word + (Count == 1 ? "" : "s");
}

// What a run's error means for the input's exit status and its record.
struct TFailure {
  int ExitCode;
  const char* Outcome;
  std::string Message;
};

TFailure FailureOf(const std::exception& Error) {
  if (const auto* write = dynamic_cast<const EWriteError*>(&Error); write != nullptr && write->SystemCode() != 0) {
    return {ecNotWritten, "not-written",
            std::string(Error.what()) + ": " + write->FileName() + ": " + platform::SystemErrorText(write->SystemCode())};
  }
  if (dynamic_cast<const EReadError*>(&Error) != nullptr) return {ecReadError, "read-error", Error.what()};
  if (dynamic_cast<const EFOpenError*>(&Error) != nullptr) return {ecInputNotSearched, "not-searched", Error.what()};
  return {ecNotWritten, "not-written", Error.what()};
}

// The end of the range searched from Offset on, Length bytes long (-1: to
// the end), as TScanOptions::SearchTo takes it.
std::int64_t RangeEnd(std::int64_t Offset, std::int64_t Length) {
  if (Length < 0 || Length > std::numeric_limits<std::int64_t>::max() - Offset) return -1;
  return Offset + Length;
}

// "3 unreadable areas, 12 KiB in all".
std::string AreasText(std::int64_t Count, std::int64_t Bytes) {
  return Plural(Count, "unreadable area") + ", " + FormatBytes(Bytes) + " in all";
}

// What the containers unpacked only in part met: "1 container stopped at
// --max-unpacked; 2 not unpacked: deeper than --unpack-depth".
std::string LimitsText(const std::vector<TUnpackLimitHit>& Hits) {
  std::int64_t counts[3] = {};
  for (const TUnpackLimitHit& hit : Hits) ++counts[hit.Limit];
  std::string text;
  const auto add = [&text](std::int64_t Count, const std::string& What) {
    if (Count > 0) text += (text.empty() ? "" : "; ") + Plural(Count, "container") + " " + What;
  };
  add(counts[ulSize], "stopped at --max-unpacked");
  add(counts[ulDepth], "not unpacked: deeper than --unpack-depth");
  add(counts[ulMemory], "not unpacked: asking for more memory than a decoder may take");
  return text;
}

class TCarveSession {
 public:
  // Resumed, when not null, is the run this session continues; ResumeDir
  // is the output folder as the user named it, and Lock the lock taken on
  // it.
  explicit TCarveSession(const TCarveArguments& Arguments, const TRecordedRun* Resumed = nullptr,
                         std::string ResumeDir = "", std::unique_ptr<platform::TFolderLock> Lock = nullptr)
      : Arguments(Arguments),
        Resumed(Resumed),
        Continued(Resumed != nullptr ? std::make_unique<TResumedRun>(*Resumed, Arguments.OutputDir) : nullptr),
        ResumeDir(ResumeDir.empty() ? Arguments.OutputDir : std::move(ResumeDir)),
        Lock(std::move(Lock)),
        Line(ShowsProgress(Arguments) ? std::make_unique<TProgressLine>(stderr) : nullptr),
        Progress(stdout, Arguments.Json ? lfJson : lfTabs, Line.get(), Arguments.OutputDir, UsesSubfolders(Arguments),
                 Arguments.DryRun) {
    Options.DryRun = Arguments.DryRun;
    // The listing tells whole streams from cut ones, so each is described.
    Options.DescribeStreams = true;
    Options.NamesByContent = Arguments.ByContent;
    Options.Rejoin = !Arguments.NoRejoin;
    Options.Unpack = !Arguments.NoUnpack;
    Options.UnpackDepth = Arguments.UnpackDepth;
    Options.MaxUnpacked = Arguments.MaxUnpacked;
    Options.NamesByOffset = Arguments.NameByOffset;
    Options.SkipInputAsOutput = true;
    Options.WriteOnWithoutRoom = true;
    // Nothing that no run of this program wrote is replaced (--overwrite
    // removed what one did).
    Options.KeepExistingFiles = true;
    // The session holds the folder's lock over all its inputs.
    Options.LockOutputFolder = false;
    Options.ReadAroundErrors = true;
    Options.SearchFrom = Arguments.Offset;
    Options.SearchTo = RangeEnd(Arguments.Offset, Arguments.Length);
    Options.ReadOnceInputs = true;
    Options.Digests = Arguments.Digests;
  }

  int Run() {
    platform::CatchInterruptions(Farewell(Line ? Line->Width() : 0), [this](int ExitCode) { StopAtOnce(ExitCode); });
    const int status = CarveInputs();
    // A second interruption under way ends the process here, once its
    // report is named.
    platform::EndAtOnceFromNowOn();
    return status;
  }

 private:
  int CarveInputs() {
    const auto began = std::chrono::steady_clock::now();
    nlohmann::ordered_json run =
        RunJson(Arguments.CommandLine, Arguments.OutputDir, Arguments.DryRun, Started);
    if (Resumed != nullptr) run["resumes"] = Resumed->Runs;
    Progress.Record(run);
    // A run continued carries records over from the start.
    if (Resumed != nullptr) {
      OutputReady = true;
      Stopped = !PrepareOutput();
    }
    if (!Stopped) ForEachInput(Arguments, [this](const TCarveInput& Input) { return Carve(Input); });
    if (Resumed != nullptr && Redone == 0) return NothingCarvedAgain();
    const bool atOnce = Progress.CommitGate()->Closed();
    const int interrupted = atOnce ? AtOnceCode.load() : platform::InterruptionExitCode();
    if (interrupted != 0 && !atOnce) ReportInterruption();
    Progress.FlushListing();
    // Told before the end record, which counts it in the exit status.
    if (Progress.ListingError() != 0) {
      // An errno value, which on Windows is no system error code.
      Progress.Tell("write error", ReasonText(std::error_code(Progress.ListingError(), std::generic_category())));
      Worst = WorseStatus(Worst, ecListingFailed);
    }
    FinishReport(interrupted, true);
    if (atOnce) return interrupted;
    Progress.FlushListing();
    Line.reset();  // the progress line leaves the terminal before the summary
    if (ShowsProgress(Arguments) && !Stopped) ShowSummary(began);
    return interrupted != 0 ? interrupted : ExitStatus();
  }

  // The status of the run so far, the inputs carried over counted.
  int ExitStatus() const {
    return Continued ? WorseStatus(Worst.load(), Continued->Carried().ExitCode) : Worst.load();
  }

  // A run continued that carved no input again leaves the folder and its
  // report as they were.
  int NothingCarvedAgain() {
    {
      const std::lock_guard<std::recursive_timed_mutex> guard(Progress.ReportLock());
      Progress.NoReport();
      Report.reset();
      Xml.reset();
    }
    if (const int interrupted = platform::InterruptionExitCode(); interrupted != 0) return interrupted;
    if (!Stopped && Worst == ecDone) {
      Progress.Tell(ResumeDir, "nothing to continue: its run searched every input to its end");
    }
    return Worst;
  }

  // What the interruption after the first does, on a thread of its own:
  // no stream is named from now on, and the run's thread, which stops at
  // its next step, records the streams left as not written and names the
  // report; should it not get there in time (a read hung on a dying disk),
  // the report is named as it stands. The process then ends with ExitCode.
  void StopAtOnce(int ExitCode) {
    AtOnceCode.store(ExitCode);
    Progress.CommitGate()->Close(CommitWait);
    std::unique_lock<std::mutex> guard(DoneLock);
    if (!ReportDone.wait_for(guard, ReportWait, [this] { return ReportNamed; })) {
      guard.unlock();
      FinishReport(ExitCode, false);
    }
    // A report ended before this interruption came tells how the run ended;
    // the process ends as it says.
    if (const int recorded = RecordedExitCode.load(); recorded >= 0 && recorded != ExitCode) {
      platform::EndAtOnce(recorded);
    }
  }

  // Carves one input; false once the session is to stop.
  bool Carve(const TCarveInput& Input) {
    const TRecordedInput* recorded = RecordOf(Input.Path);
    if (const std::optional<bool> goOn = PassOver(Input.Path, recorded)) return *goOn;
    ++Inputs;
    Progress.BeginInput(Input.Path);
    if (Input.ListingError != 0) {
      NotSearched(Input.Path,
                  "Cannot open folder \"" + platform::FullPath(Input.Path) + "\". " +
                      platform::SystemErrorText(Input.ListingError));
      return true;
    }
    if (Input.IsOutputFolder) {
      NotSearched(Input.Path, "not searched: it is the output folder");
      return true;
    }
    const bool readOnce = platform::IsSequentialInput(Input.Path);
    if (!readOnce && !platform::IsExistingFile(Input.Path)) {
      NotSearched(Input.Path, "Input file not found! (" + WhyNoInputFile(Input.Path) + ")");
      return true;
    }
    // Bytes typed one by one are no input to search.
    if (Input.Path == platform::StandardInputName && IsTerminal(stdin)) {
      NotSearched(Input.Path, "not searched: standard input is a terminal");
      return true;
    }
    if (const std::int64_t size = readOnce ? -1 : platform::FileSize(Input.Path); size >= 0 && PastOffset(size)) {
      NotSearched(Input.Path, PastTheEnd(Arguments.Offset, Input.Path, size));
      return true;
    }
    if (!OutputReady) {
      OutputReady = true;
      if (!PrepareOutput()) {
        Stopped = true;
        return false;
      }
    }
    // Rejoining looks back over the whole input, which one read cannot give.
    if (readOnce && Options.Rejoin && !ToldNoRejoin) {
      ToldNoRejoin = true;
      Progress.Tell(Input.Path, "read once, in order: fragmented files are not rejoined; each contiguous piece is "
                                "written as found");
    }
    if (readOnce && recorded != nullptr) {
      NotSearched(Input.Path, "read once: what was read before is gone, so its search cannot go on; not searched");
      return true;
    }
    CarveFile(Input, recorded, readOnce);
    return true;
  }

  // Passes over an input this run does not carve, and says whether the
  // session goes on: once interrupted, any (the next input is only looked
  // at, to know whether one is left); one that the run continued finished,
  // whose records are carried over. Nothing for an input to carve.
  std::optional<bool> PassOver(const std::string& Path, const TRecordedInput* Recorded) {
    const bool finished = Recorded != nullptr && Recorded->Finished();
    if (platform::InterruptionExitCode() != 0) {
      InputsLeft = !finished;
      return finished;
    }
    if (!finished) return std::nullopt;
    const std::lock_guard<std::recursive_timed_mutex> guard(Progress.ReportLock());
    if (Report) Continued->CarryOver(Path, *Report, *Xml);
    ++Inputs;
    return true;
  }

  // What the run continued recorded of the input at Path, or null.
  const TRecordedInput* RecordOf(const std::string& Path) const {
    return Continued ? Continued->RecordOf(Path) : nullptr;
  }

  // True when an input of Size bytes ends before --offset.
  bool PastOffset(std::int64_t Size) const { return Arguments.Offset > 0 && Arguments.Offset >= Size; }

  // Readies the output folder before the first search: refused on a file
  // system of an input device, made when missing, locked, refused when an
  // earlier run wrote into it (unless overwriting, which removes what that
  // run wrote), and the report begun in it, which also shows that it takes
  // files. A dry run without a folder named, which writes nothing, is only
  // kept out of a folder that another run holds; one that names its folder
  // writes its reports there, as any run does. False, once said why, when the run cannot go on.
  bool PrepareOutput() {
    const std::string& folder = Arguments.OutputDir;
    const fs::path path = PathFromText(folder);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_directory(status)) {
      return Unusable("Output path not found! (" + ReasonText(std::make_error_code(std::errc::not_a_directory)) + ")");
    }
    // A dry run writes its reports only into a folder it was given.
    if (Arguments.DryRun && !Arguments.OutputGiven) {
      Progress.NoReport();
      const std::optional<std::string> holder = platform::FolderLockHolder(folder);
      return !holder || Unusable(InUse(*holder));
    }
    if (!Arguments.AllowSameDevice && !ApartFromInputs()) return false;
    if (Resumed != nullptr) return BeginReport(path);
    if (!fs::exists(status) && !MakeFolder()) return false;
    if (!TakeLock()) return false;
    if (Arguments.Overwrite ? !ClearEarlierRun() : !NoEarlierRun()) return false;
    return BeginReport(path);
  }

  // Refuses a folder whose files would land on an input device.
  bool ApartFromInputs() {
    const std::optional<std::string> overlap = platform::WritingReachesInput(Arguments.Inputs, Arguments.OutputDir);
    return !overlap || Unusable(*overlap + ": writing there could overwrite what is still to be recovered; choose a "
                                           "folder on another disk, or --allow-same-device");
  }

  bool MakeFolder() {
    std::error_code error;
    fs::create_directories(PathFromText(Arguments.OutputDir), error);
    if (error) {
      return Unusable((TakesNoFiles(error) ? "Output path not writable! (" : "Output path not found! (") +
                      ReasonText(error) + ")");
    }
    if (!Arguments.Quiet) Progress.Tell(Arguments.OutputDir, "output folder made");
    return true;
  }

  bool TakeLock() {
    try {
      Lock = std::make_unique<platform::TFolderLock>(Arguments.OutputDir);
    } catch (const EFolderInUse& used) {
      return Unusable(InUse(used.Holder()));
    } catch (const EFCreateError& failure) {
      return Unusable("Output path not writable! (" + platform::SystemErrorText(failure.SystemCode()) + ")");
    }
    return true;
  }

  // Refuses a folder that holds what an earlier run may have written.
  bool NoEarlierRun() {
    const std::string& folder = Arguments.OutputDir;
    std::vector<std::string> subfolders;
    if (UsesSubfolders(Arguments)) subfolders = InputFolderNames(Arguments.Inputs);
    const std::optional<std::string> earlier = EarlierRunFile(folder, subfolders, Arguments.Inputs);
    if (!earlier) return true;
    // An input's folder that is the input itself: the run would write into what it searches.
    if (IsOneOf(*earlier, Arguments.Inputs)) return Unusable(*earlier + " is an INPUT; choose another folder");
    return Unusable("holds an earlier run's files (" + *earlier + "); --overwrite replaces them");
  }

  // Removes what the earlier run's report lists as written, and the report;
  // refuses a report that no run of this program wrote.
  bool ClearEarlierRun() {
    const TEarlierRun earlier = ReadEarlierRun(Arguments.OutputDir);
    if (earlier.Foreign) {
      return Unusable(TextFromPath(PathFromText(Arguments.OutputDir) / ReportName) + " is no report of " +
                      ProgramName + "; --overwrite removes only what its runs wrote");
    }
    RemoveEarlierRun(Arguments.OutputDir, earlier);
    return true;
  }

  // Begins the report in Folder, with the lines of the run continued first.
  bool BeginReport(const fs::path& Folder) {
    try {
      auto report = std::make_unique<TReportFile>(TextFromPath(Folder / ReportName));
      auto xml = std::make_unique<report::TDfxmlReport>(TextFromPath(Folder / report::DfxmlReportName),
                                                        CreatorFacts(), Arguments.Inputs);
      // Read by the second interruption's thread, under the report's lock.
      const std::lock_guard<std::recursive_timed_mutex> guard(Progress.ReportLock());
      Report = std::move(report);
      Xml = std::move(xml);
    } catch (const EFCreateError& failure) {
      return Unusable("Output path not writable! (" + platform::SystemErrorText(failure.SystemCode()) + ")");
    }
    // The reports always get their room, however many streams do not fit.
    for (const int error : {Report->SetAside(ReportRoomAtStart), Xml->SetAside(ReportRoomAtStart)}) {
      if (platform::IsLackOfRoom(error)) {
        return Unusable("Output path not writable! (" + platform::SystemErrorText(error) + ")");
      }
    }
    Progress.ReportTo(Report.get(), Xml.get());
    return true;
  }

  report::TCreatorFacts CreatorFacts() const {
    std::vector<std::string> words = {ProgramName};
    words.insert(words.end(), Arguments.CommandLine.begin(), Arguments.CommandLine.end());
    return {ProgramName, QUILLFEN_VERSION, std::move(words), Started};
  }

  bool Unusable(const std::string& Message) {
    Worst = WorseStatus(Worst, ecOutputUnusable);
    Progress.NoReport();
    Progress.Tell(Arguments.OutputDir, Message);
    return false;
  }

  void NotSearched(const std::string& Path, const std::string& Message) {
    if (const TRecordedInput* recorded = RecordOf(Path); recorded != nullptr && !recorded->Files.empty()) {
      // Its files stay those of the run continued, as its records say.
      Worst = WorseStatus(Worst, ecInputNotSearched);
      Progress.Tell(Path, Message);
      const std::lock_guard<std::recursive_timed_mutex> guard(Progress.ReportLock());
      if (Report) Continued->CarryOver(Path, *Report, *Xml);
      return;
    }
    TInputFacts facts = FactsOf(Path);
    facts.Outcome = "not-searched";
    facts.Message = Message;
    facts.ExitCode = ecInputNotSearched;
    Finish(facts);
  }

  // The input's record as far as the file system and the progress tell it.
  TInputFacts FactsOf(const std::string& Path) const {
    TInputFacts facts;
    facts.Input = Path;
    facts.Hashing = !Arguments.Digests.empty();
    facts.Digests = Progress.InputDigests();
    // An input read once has the size the search met at its end, and no
    // time of change that tells of its bytes.
    facts.Size = Progress.InputSize();
    if (!platform::IsSequentialInput(Path)) {
      if (const std::int64_t size = platform::FileSize(Path); size >= 0) facts.Size = size;
      const fs::path path = PathFromText(Path);
      std::error_code error;
      const fs::file_time_type modified = fs::last_write_time(path, error);
      if (!error) {
        facts.Modified = IsoTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(modified)));
      }
    }
    const TStreamTally& tally = Progress.InputTally();
    facts.Searched = Progress.Searched();
    facts.Found = static_cast<std::int32_t>(tally.Found);
    facts.Written = static_cast<std::int32_t>(tally.Written);
    facts.Incomplete = static_cast<std::int32_t>(tally.Incomplete);
    facts.NotWritten = static_cast<std::int32_t>(tally.Found - tally.Written);
    return facts;
  }

  void Finish(const TInputFacts& Facts) {
    Progress.FlushListing();
    Worst = WorseStatus(Worst, Facts.ExitCode);
    if (!Facts.Message.empty()) Progress.Tell(Facts.Input, Facts.Message);
    Progress.Record(InputJson(Facts));
    Progress.RecordInXml(Facts);
    ++Redone;
    if (Facts.Outcome != "done" || Facts.NotWritten > 0) {
      ++(platform::IsSequentialInput(Facts.Input) ? UnfinishedReadOnce : Unfinished);
    }
  }

  // Carves one input; Recorded is what the run continued recorded of it.
  void CarveFile(const TCarveInput& Input, const TRecordedInput* Recorded, bool ReadOnce) {
    LastInput = Input.Path;
    LastReadOnce = ReadOnce;
    TScanOptions options = Options;
    options.Subfolder = Input.Subfolder;
    // Taken before the search, so that an interruption is not held up by
    // reading it after, and it is left off once one comes; reading an input
    // read once again would take bytes that are not its.
    const bool skipChecksum = ReadOnce || (Recorded != nullptr && ChecksumUnreadable(*Recorded));
    const std::string checksum =
        skipChecksum ? "" : InputChecksum(Input.Path, [] { return platform::InterruptionExitCode() != 0; });
    if (Continued && !ReadyToCarveAgain(Input.Path, Recorded, checksum, options)) return;
    Progress.SearchRange(options.SearchFrom, options.SearchTo);
    const std::optional<TFailure> failure = Scan(Input, options);
    TInputFacts facts = FactsOf(Input.Path);
    // Not taken for an interruption: the files kept are of the input as the
    // earlier run recorded it.
    const bool checksumStopped = !skipChecksum && checksum.empty() && platform::InterruptionExitCode() != 0;
    facts.Checksum = checksumStopped && Recorded != nullptr ? Recorded->Checksum : checksum;
    facts.UnreadableAreas = Progress.InputAreas();
    facts.UnpackLimits = Progress.InputLimits();
    TellOutcome(facts, failure, ReadOnce);
    if (!facts.UnreadableAreas.empty()) {
      std::int64_t bytes = 0;
      for (const TUnreadableArea& area : facts.UnreadableAreas) bytes += area.Length;
      const std::string areas = AreasText(static_cast<std::int64_t>(facts.UnreadableAreas.size()), bytes);
      facts.Message += (facts.Message.empty() ? "" : "; ") + areas + ", passed over";
      facts.ExitCode = WorseStatus(facts.ExitCode, ecUnreadableAreas);
    }
    if (!facts.UnpackLimits.empty()) {
      facts.Message += (facts.Message.empty() ? "" : "; ") + LimitsText(facts.UnpackLimits);
    }
    if (Continued) EndCarve(!failure && facts.Outcome != "interrupted");
    Finish(facts);
  }

  // An input of the run continued, carved again from its start, as one
  // uninterrupted run carves it: refused (false, said why) where it changed
  // since that run read it; else Options gets the areas and the files that
  // run recorded of it. Checksum is the input's now.
  bool ReadyToCarveAgain(const std::string& Path, const TRecordedInput* Recorded, const std::string& Checksum,
                         TScanOptions& ScanOptions) {
    if (Recorded != nullptr && Recorded->Read() && platform::InterruptionExitCode() == 0) {
      const TInputFacts now = FactsOf(Path);
      const std::string changes = InputChanges(*Recorded, now.Size, now.Modified, Checksum);
      if (!changes.empty()) {
        NotSearched(Path, "changed since the run that --resume continues (" + changes + "); not searched");
        return false;
      }
    }
    ScanOptions.KnownUnreadable = Continued->KnownAreas(Path);
    const std::lock_guard<std::recursive_timed_mutex> guard(Progress.ReportLock());
    ScanOptions.EarlierFiles = Continued->BeginCarve(Path);
    return true;
  }

  // The outcome of the carve of an input, its status and its message, from
  // what went wrong (Failure) and what became of its streams.
  void TellOutcome(TInputFacts& Facts, const std::optional<TFailure>& Failure, bool ReadOnce) const {
    const TStreamTally& tally = Progress.InputTally();
    if (Failure) {
      Facts.Outcome = Failure->Outcome;
      Facts.ExitCode = Failure->ExitCode;
      Facts.Message = Failure->Message;
      if (Failure->ExitCode == ecReadError) Facts.ReadErrors.push_back(Failure->Message);
      if (Facts.NotWritten > 0 && !Arguments.DryRun) {
        Facts.Message += "; " + std::to_string(Facts.NotWritten) + " of " + Plural(tally.Found, "stream") +
                         " not written";
      }
      return;
    }
    if (ReadOnce && Facts.Size >= 0 && PastOffset(Facts.Size)) {
      Facts.Outcome = "not-searched";
      Facts.ExitCode = ecInputNotSearched;
      Facts.Message = PastTheEnd(Arguments.Offset, Facts.Input, Facts.Size);
      return;
    }
    Facts.Outcome = "done";
    if (tally.Skipped > 0 || tally.NoRoom > 0) {
      Facts.Outcome = "not-written";
      Facts.ExitCode = ecNotWritten;
    }
    if (tally.NoRoom > 0) {
      Facts.Message = std::to_string(tally.NoRoom) + " of " + Plural(tally.Found, "stream") +
                      " not written: their files did not fit";
    }
    if (CutShort(Facts)) Facts.Outcome = "interrupted";
  }

  // True when an interruption left the carve of the input whose facts these
  // are short of what an uninterrupted run gives: the search stopped before
  // its end (a size still unknown: before the input's end), the rejoining
  // or the reading again of skipped spans may not have run, or streams
  // found were not written.
  bool CutShort(const TInputFacts& Facts) const {
    if (platform::InterruptionExitCode() == 0) return false;
    const TStreamTally& tally = Progress.InputTally();
    const bool searchedAll = Facts.Size >= 0 && Facts.Searched >= SearchEnd(Facts.Size);
    const std::int64_t stopped = tally.Found - tally.Written - tally.Skipped - tally.NoRoom;
    return !searchedAll || Progress.StoppedBeforeWriting() || (stopped > 0 && !Arguments.DryRun);
  }

  // Ends the carve of an input carved again: the earlier files its result
  // has no use for are removed where it is Whole, else recorded before its
  // input record.
  void EndCarve(bool Whole) {
    std::vector<std::string> records;
    {
      const std::lock_guard<std::recursive_timed_mutex> guard(Progress.ReportLock());
      records = Continued->EndCarve(Whole);
      for (const std::string& record : records) Progress.RecordInReport(record);
    }
    for (const std::string& record : records) Progress.RecordInListing(record);
  }

  // Runs the scan of Input; what went wrong, or nothing.
  std::optional<TFailure> Scan(const TCarveInput& Input, const TScanOptions& ScanOptions) {
    try {
      const TScanOutcome outcome = RunScan(Input.Path, Arguments.OutputDir, Progress, ScanOptions);
      if (outcome == soInputNotFound) {
        return TFailure{ecInputNotSearched, "not-searched",
                        "Input file not found! (" + WhyNoInputFile(Input.Path) + ")"};
      }
      if (outcome == soOutputNotFound) return TFailure{ecOutputUnusable, "not-searched", "Output path not found!"};
    } catch (const std::exception& error) {
      if (const int code = FolderNotMade(error, Input)) {
        return TFailure{ecOutputUnusable, "not-written",
                        "Output path not writable! (" + platform::SystemErrorText(code) + ")"};
      }
      return FailureOf(error);
    }
    return std::nullopt;
  }

  // The system's code when Error is the failure to make Input's own folder
  // on a file system that takes no files of this process, which is told as
  // for the output folder; else 0.
  int FolderNotMade(const std::exception& Error, const TCarveInput& Input) const {
    const auto* created = dynamic_cast<const EFCreateError*>(&Error);
    if (created == nullptr || Input.Subfolder.empty()) return 0;
    std::error_code error;
    const bool made = fs::exists(PathFromText(Arguments.OutputDir) / PathFromText(Input.Subfolder), error);
    return !made && TakesNoFiles(std::error_code(created->SystemCode(), std::system_category())) ? created->SystemCode()
                                                                                                   : 0;
  }

  // Where the search of an input Size bytes long ends.
  std::int64_t SearchEnd(std::int64_t Size) const {
    return Options.Range().EndIn(Size);
  }

  // Writes the end record and names the report, once: from the run's
  // thread at its end (OwnThread), which also lists the record with --json,
  // or from the second interruption's, as the report stands, unless a
  // record is under way for longer than RecordWait.
  void FinishReport(int Interrupted, bool OwnThread) {
    std::unique_lock<std::recursive_timed_mutex> guard(Progress.ReportLock(), std::defer_lock);
    if (OwnThread) {
      guard.lock();
    } else if (!guard.try_lock_for(RecordWait)) {
      return;
    }
    std::string end;
    if (!EndRecorded) {
      EndRecorded = true;
      if (Continued && Report) {
        // Named before the carve under way ended, the report still names
        // the earlier files that carve has not taken up yet.
        if (!OwnThread) {
          for (const std::string& record : Continued->LeftRecords()) Progress.RecordInReport(record);
        }
        Continued->CarryRest(*Report, *Xml);
        Continued->EndCarrying();
      }
      end = EndRun(Interrupted);
    }
    guard.unlock();
    if (OwnThread && !end.empty()) Progress.RecordInListing(end);
    {
      const std::lock_guard<std::mutex> done(DoneLock);
      ReportNamed = true;
    }
    ReportDone.notify_all();
  }

  // Writes the end record into the report and names it; returns the record.
  std::string EndRun(int Interrupted) {
    const TStreamTally& total = Progress.TotalTally();
    TEndFacts facts;
    facts.Ended = std::chrono::system_clock::now();
    facts.Interrupted = Interrupted != 0;
    facts.Inputs = Inputs;
    facts.Found = total.Found;
    facts.Written = total.Written;
    facts.Incomplete = total.Incomplete;
    facts.NotWritten = Arguments.DryRun ? 0 : total.Found - total.Written;
    facts.Bytes = total.Bytes;
    facts.UnreadableAreas = Progress.TotalAreas();
    facts.UnreadableBytes = Progress.TotalAreaBytes();
    facts.UnpackLimits = Progress.TotalLimits();
    if (Continued) {
      const TResumedRun::TCarried& carried = Continued->Carried();
      facts.Inputs += carried.Inputs;
      facts += carried.Counts;
    }
    facts.ExitCode = Interrupted != 0 ? Interrupted : ExitStatus();
    RecordedExitCode.store(facts.ExitCode);
    const std::string end = JsonLine(EndJson(facts));
    Progress.RecordInReport(end);
    if (!Report) return end;
    try {
      Report->Commit();
    } catch (const std::exception& error) {
      Worst = WorseStatus(Worst, ecNotWritten);
      Progress.Tell(Report->FileName(), FailureOf(error).Message);
    }
    try {
      Xml->Commit(facts);
    } catch (const std::exception& error) {
      Worst = WorseStatus(Worst, ecNotWritten);
      Progress.Tell(Xml->FileName(), FailureOf(error).Message);
    }
    return end;
  }

  void ReportInterruption() {
    if (LastInput.empty()) {
      if (Line) Line->Hide();
      std::fprintf(stderr, "%s: interrupted before any search\n", ProgramName);
      return;
    }
    const std::int64_t size = Progress.InputSize();
    std::string message;
    if (size >= 0) {
      // Of the range searched, when there is one.
      const std::int64_t from = std::min(Options.SearchFrom, size);
      const std::int64_t total = SearchEnd(size) - from;
      const std::int64_t searched = std::clamp<std::int64_t>(Progress.Searched() - from, 0, total);
      const int percent = total > 0 ? static_cast<int>(searched * 100 / total) : 100;
      message = "interrupted after searching " + FormatBytes(searched) + " of " + FormatBytes(total) + " (" +
                std::to_string(percent) + "%)";
    } else {
      message = "interrupted after searching " + FormatBytes(std::max<std::int64_t>(Progress.Searched() - Options.SearchFrom, 0));
    }
    Progress.Tell(LastInput, message);
    if (Report) TellWhatIsLeft();
  }

  // After an interruption: the command that continues the run, or why there
  // is none.
  void TellWhatIsLeft() {
    const std::int32_t unfinished = Unfinished + (Continued ? Continued->Carried().Unfinished : 0);
    const std::string command = std::string(ProgramName) + " --resume " + ShellWord(ResumeDir);
    if (unfinished == 0 && !InputsLeft) {
      if (UnfinishedReadOnce == 0) {
        Progress.Tell(ResumeDir, "nothing is left to continue: every input was searched to its end and every "
                                 "stream written");
      } else {
        Progress.Tell(LastReadOnce ? LastInput : ResumeDir,
                      "read once: what was read is gone, so --resume cannot continue its search");
      }
      return;
    }
    if (LastReadOnce) {
      Progress.Tell(LastInput, "read once: what was read is gone, so --resume cannot continue its search");
      Progress.Tell("to continue the other inputs", command);
      return;
    }
    if (Line) Line->Hide();
    std::fprintf(stderr, "%s: to continue: %s\n", ProgramName, command.c_str());
  }

  void ShowSummary(std::chrono::steady_clock::time_point Began) const {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - Began;
    const TStreamTally& total = Progress.TotalTally();
    std::string what = Plural(total.Written, "stream") + (Arguments.DryRun ? " found" : " written");
    if (total.Incomplete > 0) what += ", " + std::to_string(total.Incomplete) + " incomplete";
    if (total.Damaged > 0) what += " (" + std::to_string(total.Damaged) + " damaged)";
    if (!Arguments.DryRun && total.Found > total.Written) {
      what += ", " + std::to_string(total.Found - total.Written) + " not written";
    }
    what += ", " + FormatBytes(total.Bytes) + (Arguments.DryRun ? ", nothing written" : ", to " + Arguments.OutputDir);
    std::fprintf(stderr, "%s: %s, in %s\n", ProgramName, what.c_str(), FormatSeconds(took.count()).c_str());
    if (!Arguments.Digests.empty() && Report) {
      const std::string folder = WithSeparator(Arguments.OutputDir);
      std::string kinds;
      for (const platform::TDigestKind kind : Arguments.Digests) {
        kinds += (kinds.empty() ? "" : ",") + std::string(platform::DigestName(kind));
      }
      std::fprintf(stderr, "%s: %s digests in %s%s and %s%s\n", ProgramName, kinds.c_str(), folder.c_str(),
                   report::DfxmlReportName, folder.c_str(), ReportName);
    }
    if (Progress.TotalAreas() > 0) {
      std::fprintf(stderr, "%s: %s, passed over\n", ProgramName,
                   AreasText(Progress.TotalAreas(), Progress.TotalAreaBytes()).c_str());
    }
    if (Progress.TotalLimits() > 0) {
      std::fprintf(stderr, "%s: %s unpacked only in part, at a limit%s\n", ProgramName,
                   Plural(Progress.TotalLimits(), "container").c_str(),
                   Arguments.DryRun ? "" : (std::string(" (listed in ") + ReportName + ")").c_str());
    }
  }

  const TCarveArguments& Arguments;
  const TRecordedRun* Resumed;
  // What this run does with the inputs of the run it continues; null for a
  // run of its own. Used under the report's lock.
  std::unique_ptr<TResumedRun> Continued;
  const std::string ResumeDir;
  // Held from the folder's first check on until the report is named.
  std::unique_ptr<platform::TFolderLock> Lock;
  std::unique_ptr<TProgressLine> Line;
  TCarveProgress Progress;
  TScanOptions Options;
  const std::chrono::system_clock::time_point Started = std::chrono::system_clock::now();
  std::unique_ptr<TReportFile> Report;
  std::unique_ptr<report::TDfxmlReport> Xml;  // beside Report, always
  bool OutputReady = false;
  bool Stopped = false;  // the output folder failed its check: nothing to sum up
  bool ToldNoRejoin = false;
  // Changed from the second interruption's thread too.
  std::atomic<int> Worst{ecDone};
  // The status of the second interruption, which ended the run at once.
  std::atomic<int> AtOnceCode{0};
  bool EndRecorded = false;  // under the report's lock
  // The status the end record gives, once written; -1 before.
  std::atomic<int> RecordedExitCode{-1};
  std::mutex DoneLock;
  std::condition_variable ReportDone;
  bool ReportNamed = false;  // under DoneLock
  std::atomic<std::int32_t> Inputs{0};
  std::int32_t Redone = 0;  // inputs whose records this run makes anew
  // Inputs this run left to do: ones a further run may carve again, and
  // ones read once, which no run can.
  std::int32_t Unfinished = 0;
  std::int32_t UnfinishedReadOnce = 0;
  bool InputsLeft = false;  // an input not carved followed the interruption
  std::string LastInput;
  bool LastReadOnce = false;
};

}  // namespace

// Continues the run recorded in Arguments.ResumeDir with that run's own
// arguments, from its working folder, so that every path means what it meant.
int Resume(const TCarveArguments& Arguments) {
  const std::string& folder = Arguments.ResumeDir;
  const auto refuse = [&folder](const std::string& Why) {
    std::fprintf(stderr, "%s: %s: cannot be resumed: %s\n", ProgramName, folder.c_str(), Why.c_str());
    return static_cast<int>(ecOutputUnusable);
  };
  // Held before the report is read: a run still writing there has not
  // named its report yet.
  std::unique_ptr<platform::TFolderLock> lock;
  try {
    if (platform::IsExistingFolder(folder)) lock = std::make_unique<platform::TFolderLock>(folder);
  } catch (const EFolderInUse& used) {
    std::fprintf(stderr, "%s: %s: %s\n", ProgramName, folder.c_str(), InUse(used.Holder()).c_str());
    return static_cast<int>(ecOutputUnusable);
  } catch (const EFCreateError&) {
    // A folder that takes no lock takes no report either: BeginReport says so.
  }
  TRecordedRun recorded;
  try {
    recorded = ReadRecordedRun(folder);
  } catch (const EResumeRefused& refused) {
    return refuse(refused.what());
  }
  std::vector<std::string> words = {ProgramName};
  words.insert(words.end(), recorded.Arguments.begin(), recorded.Arguments.end());
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  std::optional<TCarveArguments> original =
      ParseArguments(static_cast<int>(pointers.size()), pointers.data()).Arguments;
  if (!original || !original->ResumeDir.empty()) return refuse("its arguments are no run's");
  std::error_code error;
  const fs::path here = fs::absolute(PathFromText(folder), error);
  if (!recorded.WorkingDir.empty()) fs::current_path(PathFromText(recorded.WorkingDir), error);
  if (error) return refuse("cannot enter its working folder " + recorded.WorkingDir + " (" + ReasonText(error) + ")");
  // A folder moved since keeps its report: the folder named now counts.
  if (!fs::equivalent(PathFromText(original->OutputDir), here, error)) original->OutputDir = TextFromPath(here);
  original->Quiet = original->Quiet || Arguments.Quiet;
  original->CommandLine = Arguments.CommandLine;
  return TCarveSession(*original, &recorded, folder, std::move(lock)).Run();
}

int CarveAll(const TCarveArguments& Arguments) {
  if (!Arguments.ResumeDir.empty()) return Resume(Arguments);
  return TCarveSession(Arguments).Run();
}

}  // namespace quillfen::cli
