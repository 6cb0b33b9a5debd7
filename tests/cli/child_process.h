// Runs a program as a child process and collects what it leaves behind.
#pragma once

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
};

struct ChildResult {
  // The exit status, or 128 + the signal that ended the child.
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Args[0] is the program's path; the arguments reach it as they are, with
// no shell in between. Standard input is /dev/null.
ChildResult RunChild(const std::vector<std::string>& Args, const ChildOptions& Options = {});

}  // namespace quillfen::test
