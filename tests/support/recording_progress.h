// A progress host that records what the run tells it, as lines of text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run.h"

namespace quillfen::test {

class RecordingProgress : public TScanProgress {
 public:
  // "busy", "idle", "status [Searching]", "number 2" in call order; yields
  // are counted, not recorded.
  std::vector<std::string> Events;
  // Streams reported through ShowStream: "number start size path".
  std::vector<std::string> Streams;
  int Yields = 0;
  bool Busy = false;
  // Runs on each SetBusy(true), e.g. to pull a file away mid-run.
  std::function<void()> OnBusy;

  void SetBusy(bool NewBusy) override {
    Busy = NewBusy;
    Events.push_back(NewBusy ? "busy" : "idle");
    if (NewBusy && OnBusy) OnBusy();
  }
  void ShowStatus(const std::string& Text) override { Events.push_back("status " + Text); }
  void ShowNumber(std::int32_t N) override { Events.push_back("number " + std::to_string(N)); }
  void Yield() override { ++Yields; }
  void ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName) override {
    Streams.push_back(std::to_string(Number) + " " + std::to_string(Start) + " " + std::to_string(Size) + " " +
                      FileName);
  }
};

}  // namespace quillfen::test
