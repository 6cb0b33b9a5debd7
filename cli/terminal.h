// What quillfen-carve asks of the system about its command line and its
// terminal; one source file per platform answers.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace quillfen::cli {

// The program's arguments, argv[0] included, as UTF-8 texts: as they are on
// POSIX, converted from the system's UTF-16 command line on Windows.
std::vector<std::string> CommandLineArguments(int Argc, char** Argv);

// Makes UTF-8 texts written to standard output and standard error show as
// such on a Windows console, until the program ends. On POSIX, makes a
// write to a pipe whose reader has gone fail (EPIPE) instead of ending the
// process (SIGPIPE ignored): a listing read by `head -1` ends, the run does not.
void PrepareStandardStreams();

// True when Stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* Stream);

// The terminal's width in columns, or 0 when Stream is no terminal or its
// width is unknown.
std::size_t TerminalColumns(std::FILE* Stream);

}  // namespace quillfen::cli
