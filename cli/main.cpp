// quillfen-carve: carves the Ogg streams out of files from the command
// line. The host's edge: every error of a run ends here as a message on
// standard error and an exit status.
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/carve_session.h"
#include "cli/terminal.h"

int main(int argc, char** argv) {
  using namespace quillfen::cli;
  PrepareStandardStreams();
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> argumentPointers;
  for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
  const TParseResult parsed = ParseArguments(static_cast<int>(argumentPointers.size()), argumentPointers.data());
  if (!parsed.Arguments) return parsed.ExitCode;
  return CarveAll(*parsed.Arguments);
}
