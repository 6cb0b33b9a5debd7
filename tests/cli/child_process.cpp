/*
 * Starts a program as a child process with its standard streams redirected, and gathers what it
 * writes and how it ended. RunChild does this in one blocking call: a thread feeds the input while
 * Collect drains both outputs under one deadline, and then the child is reaped. RunningChild keeps
 * the child between calls, so that a test can wait for text or a state, send a signal and call
 * Finish for the result; its waits for text go through ReadSome, which appends to Out and Err.
 */
#include "tests/cli/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quillfen::test {

namespace {

constexpr std::chrono::seconds ChildLimit(QUILLFEN_CHILD_LIMIT_SECONDS);

// An end of -1 is absent: nothing to read when output goes to a file, nothing to write when there
// is no input.
struct Pipe {
  int Read = -1;
  int Write = -1;
};

// Close-on-exec matters for the input pipe: a child still holding its write end would never see
// the end of its own input. The copies dup2 makes on 0 to 2 lack the flag and so outlive execv.
Pipe MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {ends[0], ends[1]};
}

// Standard error as a pseudo-terminal: Read is the master, Write the child's side.
Pipe MakeTerminal() {
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 100;
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  return {master, slave};
}

// Runs in the forked child and leaves only through execv or _exit, so that it never returns into
// the test's code or runs its exit handlers. 126 means the set-up failed, 127 that execv did.
// Args[0] has to be a path, as execv does not search PATH.
[[noreturn]] void BecomeChild(const std::vector<std::string>& Args, const ChildOptions& Options, int Out, int Err,
                              int In = -1) {
  const int in = In >= 0 ? In : open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0 || dup2(Out, 1) < 0 || dup2(Err, 2) < 0) _exit(126);
  if (!Options.WorkingDir.empty() && chdir(Options.WorkingDir.c_str()) != 0) _exit(126);
  // putenv keeps the pointer instead of copying, which holds here because Options lives until
  // execv replaces the process.
  for (const std::string& variable : Options.Environment) putenv(const_cast<char*>(variable.c_str()));
  std::vector<char*> argv;
  for (const std::string& arg : Args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Reads both ends until each is closed, or until Deadline; false when the
// deadline came first, with the ends still open closed. A pseudo-terminal's
// master reports EIO rather than end of file once the child's side is gone.
bool Collect(int OutFd, std::string& Out, int ErrFd, std::string& Err,
             std::chrono::steady_clock::time_point Deadline) {
  // poll skips negative descriptors, so an absent or closed end can keep its place in the array.
  pollfd fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
  std::string* sinks[2] = {&Out, &Err};
  int openCount = (OutFd >= 0) + (ErrFd >= 0);
  char buffer[65536];
  while (openCount > 0) {
    // Rounded up, so that 0.4 ms left gives a wait of 1 ms rather than 0, which would count as the
    // deadline passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      for (const pollfd& end : fds)
        if (end.fd >= 0) close(end.fd);
      return false;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      close(fds[i].fd);
      fds[i].fd = -1;
      --openCount;
    }
  }
  return true;
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& Args, const ChildOptions& Options) {
  // Opened without O_CREAT, so OutPath must exist already. With Read at -1, Collect waits for
  // standard error alone.
  Pipe out = Options.OutPath.empty() ? MakePipe() : Pipe{-1, open(Options.OutPath.c_str(), O_WRONLY | O_CLOEXEC)};
  if (out.Write < 0) throw std::runtime_error("cannot open " + Options.OutPath);
  Pipe err = Options.ErrOnTerminal ? MakeTerminal() : MakePipe();
  const Pipe in = Options.In.empty() ? Pipe{} : MakePipe();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) BecomeChild(Args, Options, out.Write, err.Write, in.Read);
  // While the parent held these write ends, Collect would never see the outputs end.
  close(out.Write);
  close(err.Write);
  // Input is written from its own thread because a child may fill its output pipe before it has
  // read everything; writing first and reading later could leave both sides blocked.
  std::thread feeder;
  if (in.Write >= 0) {
    close(in.Read);
    // A child that stops reading ends the writes with EPIPE, not the test.
    feeder = std::thread([&Options, end = in.Write] {
      sigset_t pipeSignal;
      sigemptyset(&pipeSignal);
      sigaddset(&pipeSignal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
      for (std::size_t at = 0; at < Options.In.size();) {
        const ssize_t put = write(end, Options.In.data() + at, Options.In.size() - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        at += static_cast<std::size_t>(put);
      }
      close(end);
    });
  }
  ChildResult result;
  const bool ended = Collect(out.Read, result.Out, err.Read, result.Err, std::chrono::steady_clock::now() + ChildLimit);
  // Killed before waitpid, which would otherwise block on a child that is still running. The
  // feeder is joined after that, and before the throw, since destroying a joinable thread ends the
  // program.
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (feeder.joinable()) feeder.join();
  if (!ended) {
    throw std::runtime_error(Args.front() + " did not end within " + std::to_string(ChildLimit.count()) +
                             " s; standard error: " + result.Err);
  }
  // A child ended by a signal gives 128 plus its number, as in shells: SIGKILL, 9, gives 137.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}


namespace {

// True while Signal waits to be taken by the process Pid.
bool SignalPending(pid_t Pid, int Signal) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  // The masks are hexadecimal with signal 1 in the lowest bit, so SIGINT, 2, is 0x2. Signals sent
  // to the process show in ShdPnd, those sent to one thread in SigPnd.
  const unsigned long long bit = 1ull << (Signal - 1);
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("ShdPnd:") && !line.starts_with("SigPnd:")) continue;
    if ((std::stoull(line.substr(7), nullptr, 16) & bit) != 0) return true;
  }
  return false;
}

}  // namespace

RunningChild::RunningChild(const std::vector<std::string>& Args, const ChildOptions& Options, int PipeSize) {
  Pipe out = MakePipe();
  // A small pipe makes the child block in its writes soon, for as long as the test does not read.
  if (PipeSize > 0 && fcntl(out.Write, F_SETPIPE_SZ, PipeSize) < 0) throw std::runtime_error("F_SETPIPE_SZ failed");
  Pipe err = Options.ErrOnTerminal ? MakeTerminal() : MakePipe();
  Child = fork();
  if (Child < 0) throw std::runtime_error("fork failed");
  if (Child == 0) BecomeChild(Args, Options, out.Write, err.Write);
  close(out.Write);
  close(err.Write);
  OutFd = out.Read;
  ErrFd = err.Read;
}

RunningChild::~RunningChild() {
  // Child is positive only until Finish has reaped it. The check also keeps kill from getting -1,
  // which would signal every process it may.
  if (Child > 0) {
    kill(Child, SIGKILL);
    waitpid(Child, nullptr, 0);
  }
  if (OutFd >= 0) close(OutFd);
  if (ErrFd >= 0) close(ErrFd);
}

// False only when every end asked for was closed before the call; a timeout, or an end closing
// just now, still gives true. Callers therefore loop and keep their own deadline.
bool RunningChild::ReadSome(bool FromOut, bool FromErr, std::chrono::milliseconds Slice) {
  pollfd fds[2] = {{FromOut ? OutFd : -1, POLLIN, 0}, {FromErr ? ErrFd : -1, POLLIN, 0}};
  if (fds[0].fd < 0 && fds[1].fd < 0) return false;
  if (poll(fds, 2, static_cast<int>(Slice.count())) <= 0) return true;
  int* ends[2] = {&OutFd, &ErrFd};
  std::string* sinks[2] = {&Out, &Err};
  char buffer[65536];
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      sinks[i]->append(buffer, static_cast<std::size_t>(got));
    } else {
      close(*ends[i]);
      *ends[i] = -1;
    }
  }
  return true;
}

// Done sees all text gathered since the start, so text that came earlier satisfies it at once. The
// other stream is left unread meanwhile.
void RunningChild::WaitFor(bool FromOut, const std::function<bool(const std::string&)>& Done,
                           const std::string& What, std::chrono::milliseconds Limit) {
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  const std::string& text = FromOut ? Out : Err;
  while (!Done(text)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("waited " + std::to_string(Limit.count()) + " ms in vain for " + What +
                               "; standard error so far: " + Err);
    }
    if (!ReadSome(FromOut, !FromOut, std::chrono::milliseconds(20))) {
      throw std::runtime_error("the child closed its output before " + What + "; standard error: " + Err);
    }
  }
}

void RunningChild::WaitForErr(const std::function<bool(const std::string&)>& Done, const std::string& What,
                              std::chrono::milliseconds Limit) {
  WaitFor(false, Done, What, Limit);
}

void RunningChild::WaitForOut(const std::function<bool(const std::string&)>& Done, const std::string& What,
                              std::chrono::milliseconds Limit) {
  WaitFor(true, Done, What, Limit);
}

void RunningChild::WaitUntil(const std::function<bool()>& Done, const std::string& What,
                             std::chrono::milliseconds Limit) {
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("waited " + std::to_string(Limit.count()) + " ms in vain for " + What);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Returns once the signal is no longer pending, because a second one of the same kind sent before
// that would merge with the first.
void RunningChild::Signal(int Signal) {
  if (kill(Child, Signal) != 0) throw std::runtime_error("kill failed");
  WaitUntil([&] { return !SignalPending(Child, Signal); }, "the child to take signal " + std::to_string(Signal),
            std::chrono::seconds(10));
}

ChildResult RunningChild::Finish(std::chrono::milliseconds Limit) {
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  while (ReadSome(true, true, std::chrono::milliseconds(20))) {
    if (std::chrono::steady_clock::now() > deadline) {
      // Child stays set here, so the destructor reaps it.
      kill(Child, SIGKILL);
      throw std::runtime_error("the child did not end within " + std::to_string(Limit.count()) +
                               " ms; standard error: " + Err);
    }
  }
  int status = 0;
  waitpid(Child, &status, 0);
  // Keeps the destructor from signalling a process number the system may have given to another
  // process.
  Child = -1;
  ChildResult result;
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.Out = Out;
  result.Err = Err;
  return result;
}

}  // namespace quillfen::test
