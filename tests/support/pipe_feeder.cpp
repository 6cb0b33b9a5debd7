// PipeFeeder on POSIX: a FIFO, opened and written without blocking, each
// wait in poll with a time limit.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "tests/support/pipe_feeder.h"

namespace quillfen::test {
namespace {

// The longest the feeder waits for a reader, or for room in the pipe.
constexpr auto FeedLimit = std::chrono::seconds(20);

}  // namespace

PipeFeeder::PipeFeeder(const std::string& Folder, Bytes Data, bool HoldOpen)
    : Data(std::move(Data)), HoldOpen(HoldOpen), PipePath(Folder + "/pipe") {
  if (mkfifo(PipePath.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
  Feeder = std::thread([this] { Feed(); });
}

PipeFeeder::~PipeFeeder() {
  Stopping = true;
  Feeder.join();
}

void PipeFeeder::Feed() {
  // A reader that goes early makes a write fail with EPIPE, not end the test.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + FeedLimit;
  int end = -1;
  while (end < 0) {
    if (Stopping || std::chrono::steady_clock::now() > deadline) return;
    end = open(PipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until a reader comes
    if (end < 0) usleep(1000);
  }
  while (Written < Data.size() && !Stopping && std::chrono::steady_clock::now() < deadline) {
    pollfd room{end, POLLOUT, 0};
    if (poll(&room, 1, 100) <= 0) continue;
    const ssize_t put = write(end, Data.data() + Written, Data.size() - Written);
    if (put < 0 && errno != EAGAIN && errno != EINTR) break;
    if (put > 0) Written += static_cast<std::size_t>(put);
  }
  while (HoldOpen && !Stopping && std::chrono::steady_clock::now() < deadline) usleep(10000);
  close(end);
}

}  // namespace quillfen::test
