/*
 * Answers the questions of cli/terminal.h through POSIX calls, handing the arguments on byte for
 * byte.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

#include "cli/terminal.h"

namespace quillfen::cli {

std::vector<std::string> CommandLineArguments(int Argc, char** Argv) { return {Argv, Argv + Argc}; }

void PrepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

bool IsTerminal(std::FILE* Stream) { return isatty(fileno(Stream)) == 1; }

std::size_t TerminalColumns(std::FILE* Stream) {
  winsize size{};
  // Fails for a pipe or a regular file, which have no window size.
  if (ioctl(fileno(Stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace quillfen::cli
