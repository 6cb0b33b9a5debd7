// The platform seam: interruptions, the requests from outside that the
// program end. On POSIX these are SIGINT, SIGTERM and SIGHUP; on Windows the
// console's Ctrl+C and Ctrl+Break, taken as SIGINT, and its closing, log-off
// and shut-down, taken as SIGHUP. Every host takes them here, the command
// line and both windows; each system catches them in a source file of its
// own (posix/interruption.cpp, win32/interruption.cpp).
//
// The first interruption is recorded, for the host to act on at its own
// pace: quillfen-carve ends its search and writes the streams found so far,
// a window ends its message loop, or at once during a run. Any later one
// ends the process at once (EndAtOnce), as does the closing of a Windows
// console; a host that has more to do on the way out (quillfen-carve
// commits its report) does it first in ordinary code, on a thread of the
// interruptions' own, never in a signal handler.
#pragma once

#include <functional>
#include <string>

namespace quillfen::platform {

// The numbers of the signals that Windows' interruptions are taken as.
inline constexpr int InterruptSignal = 2;  // SIGINT
inline constexpr int HangupSignal = 1;     // SIGHUP

// The status a program ends with on the signal numbered Signal.
constexpr int InterruptionExitCodeFor(int Signal) { return 128 + Signal; }

// What the process does on the interruption after the first (or on the
// closing of a Windows console), before it ends: called once, with the
// status the process is to end with, on a thread that is no signal handler
// (on POSIX a thread of the interruptions' own, on Windows the console's).
// It ends the process with EndAtOnce, or returns for EndAtOnce(ExitCode) to
// end it; the interruptions that come meanwhile change nothing.
using TInterruptedAgain = std::function<void(int ExitCode)>;

// Starts catching interruptions, for as long as the process lives or until
// StopCatchingInterruptions; called once, before the process starts any
// thread of its own. Farewell is what EndAtOnce writes to standard error on
// the way out, up to 4 KiB of it; empty for nothing. Again, unless empty,
// is what the interruption after the first does before the process ends
// (where no thread can be started for it, the process ends at once).
void CatchInterruptions(const std::string& Farewell = {}, TInterruptedAgain Again = {});

// Drops what CatchInterruptions was given as Again, for a host whose
// objects it uses are about to go, and returns: the later interruptions end
// the process at once from then on. Where one has come already, Again runs
// for it, and ends the process, instead of this returning.
void EndAtOnceFromNowOn();

// Gives the interruptions their default actions back.
void StopCatchingInterruptions();

// 0 while no interruption has come; then the status the program ends with,
// InterruptionExitCodeFor the first one's number: 130 for SIGINT, 143 for
// SIGTERM, 129 for SIGHUP.
int InterruptionExitCode();

// POSIX: a descriptor that becomes readable once the first interruption has
// come, for a host whose event loop waits on descriptors; it stays readable
// and need not be read. -1 on Windows, or where the system could not make one.
int InterruptionDescriptor();

// Removes the temporary files of the outputs not yet complete, writes the
// farewell and ends the process with ExitCode, without running destructors.
// Does only what a POSIX signal handler may. Of threads that call it at
// once, the first ends the process; the others wait for that.
[[noreturn]] void EndAtOnce(int ExitCode);

}  // namespace quillfen::platform
