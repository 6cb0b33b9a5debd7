#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <cstdlib>

#include "carving/platform/wide_text.h"
#include "cli/terminal.h"

namespace quillfen::cli {
namespace {

UINT ConsoleCodePageAtStart = 0;

void RestoreConsoleCodePage() { SetConsoleOutputCP(ConsoleCodePageAtStart); }

HANDLE ConsoleOf(std::FILE* Stream) {
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int Argc, char** Argv) {
  // argv holds the arguments in the system's ANSI code page, which cannot
  // spell every file name; the UTF-16 command line can.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {Argv, Argv + Argc};
  std::vector<std::string> arguments;
  for (int index = 0; index < count; ++index) arguments.push_back(platform::Narrow(wide[index]));
  LocalFree(wide);
  return arguments;
}

void PrepareStandardStreams() {
  // The console's code page outlives the program: it is put back at exit.
  ConsoleCodePageAtStart = GetConsoleOutputCP();
  if (ConsoleCodePageAtStart == 0 || ConsoleCodePageAtStart == CP_UTF8) return;
  if (SetConsoleOutputCP(CP_UTF8)) std::atexit(RestoreConsoleCodePage);
}

bool IsTerminal(std::FILE* Stream) { return ConsoleOf(Stream) != nullptr; }

std::size_t TerminalColumns(std::FILE* Stream) {
  const HANDLE console = ConsoleOf(Stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (console == nullptr || !GetConsoleScreenBufferInfo(console, &info)) return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace quillfen::cli
