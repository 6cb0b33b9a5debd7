// quillfen-carve: carves the Ogg streams out of files from the command
// line. The host's edge: every error of a run ends here as a message on
// standard error and an exit status.
#include "arguments.h"
#include "carve_session.h"

int main(int argc, char** argv) {
  using namespace quillfen::cli;
  const TParseResult parsed = ParseArguments(argc, argv);
  if (!parsed.Arguments) return parsed.ExitCode;
  return CarveAll(*parsed.Arguments);
}
