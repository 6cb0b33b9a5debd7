#include "cli/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace quillfen::test {

namespace {

struct Pipe {
  int Read = -1;
  int Write = -1;
};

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

[[noreturn]] void BecomeChild(const std::vector<std::string>& Args, const ChildOptions& Options, int Out, int Err) {
  const int in = open("/dev/null", O_RDONLY);
  if (in < 0 || dup2(in, 0) < 0 || dup2(Out, 1) < 0 || dup2(Err, 2) < 0) _exit(126);
  if (!Options.WorkingDir.empty() && chdir(Options.WorkingDir.c_str()) != 0) _exit(126);
  std::vector<char*> argv;
  for (const std::string& arg : Args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// Reads both ends until each is closed. A pseudo-terminal's master reports
// EIO rather than end of file once the child's side is gone.
void Collect(int OutFd, std::string& Out, int ErrFd, std::string& Err) {
  pollfd fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
  std::string* sinks[2] = {&Out, &Err};
  int openCount = (OutFd >= 0) + (ErrFd >= 0);
  char buffer[65536];
  while (openCount > 0) {
    if (poll(fds, 2, -1) < 0) {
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
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& Args, const ChildOptions& Options) {
  Pipe out = Options.OutPath.empty() ? MakePipe() : Pipe{-1, open(Options.OutPath.c_str(), O_WRONLY | O_CLOEXEC)};
  if (out.Write < 0) throw std::runtime_error("cannot open " + Options.OutPath);
  Pipe err = Options.ErrOnTerminal ? MakeTerminal() : MakePipe();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) BecomeChild(Args, Options, out.Write, err.Write);
  close(out.Write);
  close(err.Write);
  ChildResult result;
  Collect(out.Read, result.Out, err.Read, result.Err);
  int status = 0;
  waitpid(pid, &status, 0);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace quillfen::test
