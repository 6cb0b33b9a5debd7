// A progress host that records what the run tells it, as lines of text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "carving/core/errors.h"
#include "carving/run.h"
#include "window/text_progress.h"

namespace quillfen::test {

class RecordingProgress : public TTextProgress {
 public:
  // "busy", "idle", "status [Searching]", "number 2" in call order; yields
  // are counted, not recorded.
  std::vector<std::string> Events;
  // The typed events: "phase searching", "found 2", "writing 1".
  std::vector<std::string> Typed;
  // Streams reported through ShowStream: "number start size path", and
  // through ShowSkippedStream the same after "skipped " (the input itself)
  // or "taken " (a file that stays), through
  // ShowUnwrittenStream after "no room " (with the system's code after the
  // path) or "interrupted ".
  std::vector<std::string> Streams;
  // The gate the run names its files in, unless null.
  TCommitGate* Gate = nullptr;
  int Yields = 0;
  bool Busy = false;
  // Hooks that strike at a given moment of a run, e.g. to pull a file away:
  // on each SetBusy(true), on each status, on each yield.
  std::function<void()> OnBusy;
  std::function<void(const std::string&)> OnStatus;
  std::function<void()> OnYield;

  void SetBusy(bool NewBusy) override {
    Busy = NewBusy;
    Events.push_back(NewBusy ? "busy" : "idle");
    if (NewBusy && OnBusy) OnBusy();
  }
  void ShowStatus(const std::string& Text) override {
    Events.push_back("status " + Text);
    if (OnStatus) OnStatus(Text);
  }
  void ShowNumber(std::int32_t N) override { Events.push_back("number " + std::to_string(N)); }
  void ShowPhase(TScanPhase Phase) override {
    static const char* const Names[] = {"searching", "extracting", "done"};
    Typed.push_back(std::string("phase ") + Names[Phase]);
    TTextProgress::ShowPhase(Phase);
  }
  void ShowFoundCount(std::int32_t Count) override {
    Typed.push_back("found " + std::to_string(Count));
    TTextProgress::ShowFoundCount(Count);
  }
  void ShowWriting(std::int32_t Number) override {
    Typed.push_back("writing " + std::to_string(Number));
    TTextProgress::ShowWriting(Number);
  }
  void Yield() override {
    ++Yields;
    if (OnYield) OnYield();
  }
  void ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                  const TStreamContent*) override {
    Streams.push_back(std::to_string(Number) + " " + std::to_string(Start) + " " + std::to_string(Size) + " " +
                      FileName);
  }
  void ShowSkippedStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                         const TStreamContent* Content, TSkipReason Reason) override {
    ShowStream(Number, Start, Size, FileName, Content);
    Streams.back().insert(0, Reason == srInputItself ? "skipped " : "taken ");
  }
  void ShowUnwrittenStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                           const TStreamContent* Content, TUnwrittenReason Reason, int SystemCode) override {
    ShowStream(Number, Start, Size, FileName, Content);
    Streams.back().insert(0, Reason == urNoRoom ? "no room " : "interrupted ");
    if (Reason == urNoRoom) Streams.back() += " " + std::to_string(SystemCode);
  }
  TCommitGate* CommitGate() override { return Gate; }
};

// Runs a scan that is expected to end in soDone; returns the message of the
// error it throws instead, or "" when it throws none.
inline std::string ScanError(const std::string& InputPath, const std::string& OutputText, TScanProgress& Progress,
                             const TScanOptions& Options = {}) {
  try {
    EXPECT_EQ(RunScan(InputPath, OutputText, Progress, Options), soDone);
    return "";
  } catch (const Exception& error) {
    return error.what();
  }
}

}  // namespace quillfen::test
