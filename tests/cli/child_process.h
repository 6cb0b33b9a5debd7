// Runs a program as a child process and collects what it leaves behind, or
// talks to it while it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace quillfen::test {

struct ChildOptions {
  // The child's current folder; empty keeps the test's own.
  std::string WorkingDir;
  // Standard error on a pseudo-terminal instead of a pipe.
  bool ErrOnTerminal = false;
  // Standard output into this file instead of being collected.
  std::string OutPath;
  // Variables added to the child's environment, as "NAME=value".
  std::vector<std::string> Environment;
  // RunChild only: bytes a thread of the test writes into a pipe that is
  // the child's standard input, closed after them; empty: /dev/null (NUL).
  std::string In;
};

struct ChildResult {
  // The exit status, or 128 + the signal that ended the child.
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Args[0] is the program's path; the arguments reach it as they are, with
// no shell in between. Standard input is /dev/null unless Options.In.
// Kills a child that has not ended within QUILLFEN_CHILD_LIMIT_SECONDS
// (which each test program's build sets below its tests' time-out) and
// throws, naming the program.
ChildResult RunChild(const std::vector<std::string>& Args, const ChildOptions& Options = {});

// A child process the test talks to while it runs: it reads what the child
// writes, waits for a sign of where the child is, and sends it signals.
// Every wait is bounded and throws a message saying what it waited for.
class RunningChild {
 public:
  // Starts Args[0] as RunChild does. Standard output goes to a pipe of
  // PipeSize bytes (0: the system's size) that is read only while the test
  // waits for output or the end, so that a child writing more blocks there.
  explicit RunningChild(const std::vector<std::string>& Args, const ChildOptions& Options = {}, int PipeSize = 0);
  // Kills a child still running.
  ~RunningChild();

  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

  pid_t Pid() const { return Child; }

  // Reads standard error (only) until Done(what was read) holds.
  void WaitForErr(const std::function<bool(const std::string&)>& Done, const std::string& What,
                  std::chrono::milliseconds Limit);
  // Reads standard output (only) until Done(what was read) holds.
  void WaitForOut(const std::function<bool(const std::string&)>& Done, const std::string& What,
                  std::chrono::milliseconds Limit);
  // Polls Done, reading nothing, until it holds.
  static void WaitUntil(const std::function<bool()>& Done, const std::string& What, std::chrono::milliseconds Limit);

  // Sends Signal and waits until the child has taken it, so that a second
  // one of the same kind is not merged into it.
  void Signal(int Signal);

  // Reads everything until the child ends, and returns what it wrote and
  // its status; kills it and throws when it has not ended within Limit.
  ChildResult Finish(std::chrono::milliseconds Limit);

 private:
  // Reads what arrives on the chosen ends for up to Slice; false once the
  // ends asked for are closed.
  bool ReadSome(bool FromOut, bool FromErr, std::chrono::milliseconds Slice);
  void WaitFor(bool FromOut, const std::function<bool(const std::string&)>& Done, const std::string& What,
               std::chrono::milliseconds Limit);

  pid_t Child = -1;
  int OutFd = -1;
  int ErrFd = -1;
  std::string Out;
  std::string Err;
};

}  // namespace quillfen::test
