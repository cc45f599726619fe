// Pools of job tokens on POSIX systems: a pipe whose two descriptors the
// commands inherit, or a named pipe in a private folder. A token is one
// byte in the pipe; taking it is reading it, giving it back is writing the
// same byte again.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/system_jobserver.h"

namespace vanto {

namespace {

// A descriptor that this program opened, closed when it goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) close(fd_);
  }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes one token byte, waiting while the pipe is full (a pipe holds far
// more bytes than any pool has tokens, so that wait ends). A token that
// cannot be written back is lost to the pool: there is no one to tell.
void WriteToken(int fd, char byte) {
  for (;;) {
    const ssize_t n = write(fd, &byte, 1);
    if (n == 1) return;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd room {
        fd, POLLOUT, 0
      };
      poll(&room, 1, -1);
      continue;
    }
    return;
  }
}

// A description of the pipe behind fd of this process's own, for reading
// without waiting. The description a pipe's descriptor shares with other
// makes must stay as they expect it: setting O_NONBLOCK on it would change
// it for all of them, and with it left blocking, a byte seen by poll() may
// be taken by another make before this one reads it, and the read would
// wait for a token while holding the jobs it runs. Opened again by its
// name under /proc, the pipe gets a description that is this process's
// alone. Without /proc there is no pipe pool: a make that joins none runs
// one job at a time, which is always safe.
OwnedFd OwnReader(int fd) {
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  return OwnedFd(open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

bool IsPipe(int fd, struct stat* st) {
  return fcntl(fd, F_GETFD) >= 0 && fstat(fd, st) == 0 && S_ISFIFO(st->st_mode);
}

// A pool as one process sees it: the description it reads tokens from,
// the descriptor it writes them back to, and the tokens it holds, with the
// byte each was, given back when it goes.
class PosixJobServer : public JobServer {
 public:
  PosixJobServer(OwnedFd reader, int writer, std::string word)
      : reader_(std::move(reader)), writer_(writer), word_(std::move(word)) {}
  ~PosixJobServer() override {
    while (!held_.empty()) Release();
    if (!fifo_.empty()) {
      unlink(fifo_.c_str());
      rmdir(folder_.c_str());
    }
  }
  PosixJobServer(const PosixJobServer&) = delete;
  PosixJobServer& operator=(const PosixJobServer&) = delete;

  bool TryAcquire() override {
    char byte = 0;
    for (;;) {
      const ssize_t n = read(reader_.get(), &byte, 1);
      if (n == 1) {
        held_.push_back(byte);
        return true;
      }
      if (n < 0 && errno == EINTR) continue;
      // None free now (EAGAIN), or every writer is gone (0): no token.
      return false;
    }
  }

  void Release() override {
    char byte = '+';
    if (!held_.empty()) {
      byte = held_.back();
      held_.pop_back();
    }
    WriteToken(writer_, byte);
  }

  std::string MakeflagsWord() const override { return word_; }

  // Descriptors the pool closes when it goes, besides its reader.
  void Own(OwnedFd fd) { owned_.push_back(std::move(fd)); }
  // The named pipe and its folder, removed when the pool goes.
  void RemoveAtEnd(std::string fifo, std::string folder) {
    fifo_ = std::move(fifo);
    folder_ = std::move(folder);
  }

 private:
  OwnedFd reader_;
  int writer_;
  std::string word_;
  std::vector<char> held_;
  std::vector<OwnedFd> owned_;
  std::string fifo_;
  std::string folder_;
};

constexpr std::string_view kAuthWord = "--jobserver-auth=";
constexpr std::string_view kFifoPrefix = "fifo:";

std::unique_ptr<JobServer> JoinFifo(const std::string& path) {
  // Opened for reading and writing, as the makes that speak this protocol
  // open it: the open does not wait for a writer, and the pool is not seen
  // to end while this process holds it. The description is this
  // process's own, so it may be non-blocking.
  OwnedFd fd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || !IsPipe(fd.get(), &st)) return nullptr;
  const int writer = fd.get();
  return std::make_unique<PosixJobServer>(std::move(fd), writer, "");
}

// "R,W": two descriptors of one pipe, inherited from the make that made it.
std::unique_ptr<JobServer> JoinPipe(std::string_view auth) {
  int fds[2] = {-1, -1};
  const char* at = auth.data();
  const char* end = auth.data() + auth.size();
  for (int i = 0; i < 2; ++i) {
    const auto [next, ec] = std::from_chars(at, end, fds[i]);
    if (ec != std::errc() || fds[i] < 0) return nullptr;
    at = next;
    if (i == 0) {
      if (at == end || *at != ',') return nullptr;
      ++at;
    }
  }
  if (at != end) return nullptr;
  // A make passes the descriptors only to the commands it knows to be
  // makes, but names them in MAKEFLAGS to all: in another command they are
  // closed, or reused for another file.
  struct stat read_end {};
  struct stat write_end {};
  if (!IsPipe(fds[0], &read_end) || !IsPipe(fds[1], &write_end) ||
      read_end.st_dev != write_end.st_dev || read_end.st_ino != write_end.st_ino) {
    return nullptr;
  }
  OwnedFd reader = OwnReader(fds[0]);
  if (!reader.valid()) return nullptr;
  return std::make_unique<PosixJobServer>(std::move(reader), fds[1], "");
}

// Puts the pool's tokens into the pipe through a descriptor that nobody
// else has yet; 0 or the error.
int Fill(int fd, int tokens) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  const std::string bytes(static_cast<size_t>(tokens), '+');
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return errno;  // EAGAIN: more tokens than the pipe holds
    }
  }
  return fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

std::unique_ptr<JobServer> CreatePipe(int tokens, int* error) {
  int fds[2];
  // Without close-on-exec: every command inherits both ends.
  if (pipe(fds) != 0) {
    *error = errno;
    return nullptr;
  }
  OwnedFd read_end(fds[0]);
  OwnedFd write_end(fds[1]);
  OwnedFd reader = OwnReader(fds[0]);
  if (!reader.valid()) {
    *error = errno;
    return nullptr;
  }
  if ((*error = Fill(fds[1], tokens)) != 0) return nullptr;
  auto pool = std::make_unique<PosixJobServer>(
      std::move(reader), fds[1],
      std::string(kAuthWord) + std::to_string(fds[0]) + "," + std::to_string(fds[1]));
  pool->Own(std::move(read_end));
  pool->Own(std::move(write_end));
  return pool;
}

std::unique_ptr<JobServer> CreateFifo(int tokens, int* error) {
  const char* tmp = getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vanto-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) {
    *error = errno;
    return nullptr;
  }
  const std::string path = folder + "/jobserver";
  OwnedFd fd;
  *error = 0;
  if (mkfifo(path.c_str(), 0600) != 0) {
    *error = errno;
  } else if (fd = OwnedFd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)); !fd.valid()) {
    *error = errno;
  } else {
    *error = Fill(fd.get(), tokens);
  }
  if (*error != 0) {
    unlink(path.c_str());
    rmdir(folder.c_str());
    return nullptr;
  }
  const int writer = fd.get();
  auto pool = std::make_unique<PosixJobServer>(
      std::move(fd), writer, std::string(kAuthWord) + std::string(kFifoPrefix) + path);
  pool->RemoveAtEnd(path, folder);
  return pool;
}

}  // namespace

std::unique_ptr<JobServer> JoinSystemJobServer(std::string_view auth) {
  if (auth.substr(0, kFifoPrefix.size()) == kFifoPrefix) {
    return JoinFifo(std::string(auth.substr(kFifoPrefix.size())));
  }
  return JoinPipe(auth);
}

std::unique_ptr<JobServer> CreateSystemJobServer(int tokens, JobServerStyle style, int* error) {
  if (tokens < 0) {
    *error = EINVAL;
    return nullptr;
  }
  return style == JobServerStyle::kFifo ? CreateFifo(tokens, error) : CreatePipe(tokens, error);
}

}  // namespace vanto
