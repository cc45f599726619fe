// The operating system on POSIX systems.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/system_jobserver.h"

extern char** environ;

namespace vanto {

namespace {

LocalTime ToLocalTime(time_t t, bool* ok) {
  struct tm tm {};
  LocalTime result;
  *ok = localtime_r(&t, &tm) != nullptr;
  if (*ok) {
    const long year = static_cast<long>(tm.tm_year) + 1900;
    result.year = static_cast<std::int16_t>(year >= 0 && year <= INT16_MAX ? year : 0);
    result.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    result.day = static_cast<std::uint8_t>(tm.tm_mday);
    result.hour = static_cast<std::uint8_t>(tm.tm_hour);
    result.minute = static_cast<std::uint8_t>(tm.tm_min);
    result.second = static_cast<std::uint8_t>(tm.tm_sec);
  }
  return result;
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The first of the name's places along PATH that accept() takes, in order;
// an empty entry stands for the current directory.
template <typename Accept>
std::optional<std::string> SearchPath(const std::string& name, Accept accept) {
  const char* path = getenv("PATH");
  if (path == nullptr) return std::nullopt;
  const std::string list(path);
  for (size_t start = 0;;) {
    const size_t colon = list.find(':', start);
    const std::string entry =
        list.substr(start, colon == std::string::npos ? colon : colon - start);
    if (std::optional<std::string> found = accept(entry.empty() ? name : JoinPath(entry, name))) {
      return found;
    }
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

// The shell that runs a script the system does not know how to start.
constexpr const char* kBourneShell = "/bin/sh";

// The one process-wide state a signal handler may touch: the interrupt
// received while a child ran, that child, which leads a process group of
// its own (0: none; -1: one is being started), and whether interrupts are
// held even without a child.
volatile sig_atomic_t g_interrupt = 0;
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_hold = 0;
// How many collected children (commands side by side) run or are being
// started: while any does, interrupts are held as for g_child.
std::atomic<int> g_collected{0};

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kInterrupts) sigaddset(&set, sig);
  return set;
}

void OnInterrupt(int sig) {
  const pid_t child = static_cast<pid_t>(g_child);
  if (child == 0 && g_collected.load() == 0 && g_interrupt == 0 && g_hold == 0) {
    // No command runs, so nothing can be half made: end as if not caught.
    // (Once one is held, the program is on its way to end by it.)
    signal(sig, SIG_DFL);
    raise(sig);  // delivered once this handler returns
    return;
  }
  if (g_interrupt == 0) g_interrupt = sig;
  // Whatever reaches this program is passed on to the command's group, so
  // that all the command started ends too.
  if (child > 0) kill(-child, sig);
}

// Signals that a terminal sends to its foreground group.
bool IsTerminalSignal(int sig) { return sig == SIGINT || sig == SIGQUIT || sig == SIGHUP; }

// Makes a process group the foreground of the terminal. A group in the
// background may do so while it blocks SIGTTOU.
void GiveTerminal(int tty, pid_t group) {
  sigset_t ttou;
  sigset_t before;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &before);
  tcsetpgrp(tty, group);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Reaps the processes of a command's group that ended after their own
// parent: they come to this program (see PosixProcesses).
void ReapOrphans(pid_t group) {
  while (waitpid(-group, nullptr, WNOHANG) > 0) {
  }
}

// Waits until no process of the group is left, a short while at most:
// what a command started may still write its target as it ends.
void AwaitGroup(pid_t group) {
  constexpr int kStepMs = 10;
  constexpr int kMostMs = 2000;
  for (int waited = 0; waited < kMostMs; waited += kStepMs) {
    ReapOrphans(group);
    if (kill(-group, 0) != 0 && errno != EPERM) return;
    struct timespec step {
      0, kStepMs * 1000000L
    };
    nanosleep(&step, nullptr);
  }
}

// Signal settings at start: SIGCHLD as the system has it by default (a
// launcher that ignores it would make every wait fail); SIGPIPE and SIGXFSZ
// ignored, so that a closed output or a write past the file size limit is
// an error to report, not a sudden end; interrupts held
// while a child runs, unless the caller had them ignored.
void SetUpSignals() {
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (int sig : kInterrupts) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (int other : kInterrupts) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The current directory's full path; "." when it cannot be had.
std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
}

// A full path that the program formed, in a form the system takes: one
// longer than the system takes that leads into the current directory is
// given relative to it ("./rest", "." for the directory itself), so that
// commands and files work in a directory whose own path is too long.
std::string SystemPath(const std::string& path) {
  if (path.size() < PATH_MAX || path[0] != '/') return path;
  const std::string here = CurrentDirectory();
  if (path.compare(0, here.size(), here) != 0) return path;
  if (path.size() == here.size()) return ".";
  if (path[here.size()] != '/') return path;
  return "." + path.substr(here.size());
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(SystemPath(path).c_str(), &st) == 0;
}

// A file read through its descriptor, which it closes when it goes.
class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  size_t Read(char* buffer, size_t size) override {
    for (;;) {
      const ssize_t n = read(fd_, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return 0;  // a read error ends the text like its end
    }
  }

 private:
  const int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() {
    tzset();
    euid_ = geteuid();
    egid_ = getegid();
    const int count = getgroups(0, nullptr);
    if (count > 0) {
      groups_.resize(static_cast<size_t>(count));
      const int got = getgroups(count, groups_.data());
      groups_.resize(got > 0 ? static_cast<size_t>(got) : 0);
    }
  }

  FileStamp StatFile(const std::string& path) override {
    FileStamp stamp;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      stamp.error = errno;
      return stamp;
    }
    if (S_ISDIR(st.st_mode) || !MayRead(st)) {
      stamp.error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
      return stamp;
    }
    stamp.readable = true;
    stamp.size = static_cast<std::int32_t>(static_cast<std::uint32_t>(st.st_size));
    if (S_ISREG(st.st_mode)) {
      stamp.type = 1;
    } else if (S_ISCHR(st.st_mode)) {
      stamp.type = 2;
    } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
      stamp.type = 3;
    }
    stamp.modified.seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    stamp.modified.nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
    stamp.time_ok = true;
    return stamp;
  }

  void EnterHelperThread() override {
    const sigset_t interrupts = InterruptSet();
    pthread_sigmask(SIG_BLOCK, &interrupts, nullptr);
  }

  // The processors this process may run on: with fewer allowed than the
  // machine has (taskset, cgroups), readers beyond them would only take
  // turns with the engine.
  unsigned ParallelReaders() override {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
      return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
  }

  LocalTime Now() override {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    bool ok = false;
    return ToLocalTime(ts.tv_sec, &ok);
  }

  std::int32_t UtcOffsetNow() override {
    const time_t now = time(nullptr);
    struct tm tm {};
    if (localtime_r(&now, &tm) == nullptr) return 0;
    return static_cast<std::int32_t>(tm.tm_gmtoff);
  }

  bool FileExists(const std::string& path) override { return Exists(path); }

  std::vector<std::string> ListDirectory(const std::string& dir) override {
    std::vector<std::string> names;
    DIR* folder = opendir(SystemPath(dir).c_str());
    if (folder == nullptr) return names;
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    return names;
  }

  std::unique_ptr<InputFile> OpenForReading(const std::string& path, int* error) override {
    int ignored = 0;
    if (error == nullptr) error = &ignored;
    const int fd = open(SystemPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      *error = errno;
      return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      *error = S_ISDIR(st.st_mode) ? EISDIR : errno;
      close(fd);
      return nullptr;
    }
    return std::make_unique<PosixInputFile>(fd);
  }

  int WriteNewFile(const std::string& path, const std::string& contents) override {
    // O_EXCL also refuses a symbolic link, dangling or not.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int error = 0;
    for (size_t done = 0; done < contents.size() && error == 0;) {
      const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && errno != EINTR) {
        error = errno;
      }
    }
    if (close(fd) != 0 && error == 0) error = errno;
    // A file written in part would mislead whoever reads it.
    if (error != 0) unlink(path.c_str());
    return error;
  }

  FileVersion VersionOf(const std::string& path) override {
    FileVersion version;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return version;
    version.exists = true;
    version.directory = S_ISDIR(st.st_mode);
    version.size = static_cast<std::int64_t>(st.st_size);
    version.modified_ns = Nanoseconds(st.st_mtim);
    version.changed_ns = Nanoseconds(st.st_ctim);
    version.id =
        static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 48);
    return version;
  }

  void RemoveFile(const std::string& path) override { unlink(path.c_str()); }

  int TouchFile(const std::string& path) override {
    // Opened for writing, so that a folder or a file this user may not
    // write fails, as setting the times alone would not.
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    const int error = futimens(fd, nullptr) == 0 ? 0 : errno;
    close(fd);
    return error;
  }

  int CreateEmptyFile(const std::string& path) override {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    close(fd);
    return 0;
  }

  bool IsNotFoundError(int error) override { return error == ENOENT; }
  bool IsFolderError(int error) override { return error == EISDIR; }

  bool IsExistsError(int error) override { return error == EEXIST; }

  std::string ErrorText(int error) override { return std::strerror(error); }

 private:
  // Readability from the mode bits, as open() would judge it for the
  // effective user, without the cost of opening.
  bool MayRead(const struct stat& st) const {
    if (euid_ == 0) return true;
    if (st.st_uid == euid_) return (st.st_mode & S_IRUSR) != 0;
    bool member = st.st_gid == egid_;
    for (gid_t g : groups_) member = member || g == st.st_gid;
    if (member) return (st.st_mode & S_IRGRP) != 0;
    return (st.st_mode & S_IROTH) != 0;
  }

  uid_t euid_;
  gid_t egid_;
  std::vector<gid_t> groups_;
};

class PosixEnvironment : public Environment {
 public:
  std::optional<std::string> GetEnv(const std::string& name) override {
    const std::unordered_map<std::string, std::string>& variables = Variables();
    const auto it = variables.find(name);
    if (it == variables.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }

  bool SetEnv(const std::string& name, const std::string& value) override {
    const bool set =
        value.empty() ? unsetenv(name.c_str()) == 0 : setenv(name.c_str(), value.c_str(), 1) == 0;
    if (set && loaded_) {
      if (value.empty()) {
        variables_.erase(name);
      } else {
        variables_[name] = value;
      }
    }
    return set;
  }

  std::string CurrentDir() override { return CurrentDirectory(); }

  bool ChangeDir(const std::string& path, int* error) override {
    if (chdir(path.c_str()) == 0) return true;
    *error = errno;
    return false;
  }

  std::optional<std::string> FindOnSearchPath(const std::string& name) override {
    const std::string here = JoinPath(CurrentDir(), name);
    if (Exists(here)) return here;
    return SearchPath(name, [](const std::string& candidate) {
      return Exists(candidate) ? std::optional<std::string>(candidate) : std::nullopt;
    });
  }

 private:
  // The variables, copied from the environment when first asked for and
  // kept in step with it by SetEnv: every new macro name is looked up, and
  // the C library's lookup walks the whole environment each time. As there,
  // the first of two entries of one name counts.
  const std::unordered_map<std::string, std::string>& Variables() {
    if (!loaded_) {
      for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr) continue;
        variables_.emplace(std::string(*entry, static_cast<size_t>(equals - *entry)), equals + 1);
      }
      loaded_ = true;
    }
    return variables_;
  }

  std::unordered_map<std::string, std::string> variables_;
  bool loaded_ = false;
};

class PosixProcesses : public Processes {
 public:
  PosixProcesses() {
    SetUpSignals();
#ifdef PR_SET_CHILD_SUBREAPER
    // A process that a command started and whose parent has ended comes to
    // this program instead of the system's first process, so that its end
    // is seen here: not every first process reaps what comes to it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
  }

  std::optional<std::string> FindProgram(const std::string& name, const std::string& dir,
                                         int* result = nullptr) override {
    std::optional<std::string> found = LookUp(name, dir);
    // The lookup here returns no value of its own: the stand-ins of one.
    if (result != nullptr) *result = found ? 42 : 2;
    return found;
  }

  bool StartProcess(const std::vector<std::string>& argv, const std::string& /*command_line*/,
                    const std::string& dir, ChildProcess* child, int* error) override {
    pid_t pid = -1;
    g_child = -1;  // an interrupt now waits for the child
    // The command leads a process group of its own, so that a signal sent
    // to this program alone can reach all that the command starts. When
    // this program holds the terminal's foreground, the command gets it
    // while it runs: it reads the terminal and the terminal's Ctrl+C and
    // Ctrl+Z reach it.
    const int tty = ForegroundTerminal();
    const int rc = Spawn(argv, dir, -1, tty, &pid);
    if (rc != 0) {
      g_child = 0;
      *error = rc;
      return false;
    }
    holds_terminal_ = tty >= 0;
    if (holds_terminal_) GiveTerminal(tty, pid);  // if the child has not done it yet
    // With a terminal, the command may be stopped from it, also when it
    // reads it from the background.
    watch_stops_ = tty_ >= 0;
    g_child = pid;
    if (g_interrupt != 0) kill(-pid, g_interrupt);  // came while it was being started
    child->handle = pid;
#ifdef SYS_pidfd_open
    child->waiter = syscall(SYS_pidfd_open, pid, 0);
#endif
    return true;
  }

  bool RunForOutput(const std::vector<std::string>& argv, const std::string& /*command_line*/,
                    const std::string& dir, std::string* output, std::int64_t* exit_code,
                    int* error) override {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      *error = errno;
      return false;
    }
    pid_t pid = -1;
    const int rc = Spawn(argv, dir, fds[1], kNoGroup, &pid);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      *error = rc;
      return false;
    }
    std::vector<char> piece(size_t{64} << 10);
    for (;;) {
      const ssize_t got = read(fds[0], piece.data(), piece.size());
      if (got > 0) {
        output->append(piece.data(), static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) {
        *error = errno;
        return false;
      }
    }
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  ChildState WaitProcess(ChildProcess* child, int wait_ms, std::int64_t* exit_code,
                         int* error) override {
    const pid_t pid = static_cast<pid_t>(child->handle);
    int status = 0;
    bool ended = false;
    if (child->waiter >= 0) {
      // A process descriptor becomes readable when the child ends, so a
      // quick child ends the wait at once.
      struct pollfd fds {
        static_cast<int>(child->waiter), POLLIN, 0
      };
      const int ready = poll(&fds, 1, wait_ms);
      const bool may_have_ended = ready > 0 || (ready < 0 && errno != EINTR);
      // A command on a terminal may have been stopped meanwhile.
      if (!may_have_ended && !watch_stops_) return ChildState::kRunning;
      if (!Reap(pid, may_have_ended ? 0 : WNOHANG, &status, &ended, error)) {
        return ChildState::kFailed;
      }
      if (!ended) return ChildState::kRunning;
    } else {
      // Without a descriptor to wait on, look again in short steps.
      for (int waited = 0; !ended; ++waited) {
        if (!Reap(pid, WNOHANG, &status, &ended, error)) return ChildState::kFailed;
        if (ended) break;
        if (waited >= wait_ms) return ChildState::kRunning;
        SleepMs(1);
      }
    }
    if (child->waiter >= 0) close(static_cast<int>(child->waiter));
    child->waiter = -1;
    if (holds_terminal_) {
      // The terminal comes back, unless this program was sent to the
      // background meanwhile. A command that a Ctrl+C of the terminal
      // ended interrupted this program too, which the terminal no longer
      // reached.
      if (tcgetpgrp(tty_) == pid) GiveTerminal(tty_, getpgrp());
      holds_terminal_ = false;
      if (WIFSIGNALED(status) && IsTerminalSignal(WTERMSIG(status)) && g_interrupt == 0) {
        g_interrupt = WTERMSIG(status);
      }
    }
    // After an interrupt, the caller judges the target once all that the
    // command started has ended.
    if (g_interrupt != 0) AwaitGroup(pid);
    ReapOrphans(pid);
    // An interrupt from here on ends the program at once: the caller holds
    // what it needs to know.
    g_child = 0;
    if (WIFEXITED(status)) {
      *exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      *exit_code = 128 + WTERMSIG(status);
      child->killed = true;
    } else {
      *exit_code = status;
    }
    return ChildState::kEnded;
  }

  std::unique_ptr<JobServer> JoinJobServer(std::string_view auth) override {
    return JoinSystemJobServer(auth);
  }

  std::unique_ptr<JobServer> CreateJobServer(int tokens, JobServerStyle style,
                                             int* error) override {
    return CreateSystemJobServer(tokens, style, error);
  }

  bool ErrorsGoWithOutput() override {
    struct stat out {}, err {};
    if (fstat(STDOUT_FILENO, &out) != 0 || fstat(STDERR_FILENO, &err) != 0) return true;
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
  }

  bool StartCollected(const std::vector<std::string>& argv, const std::string& /*command_line*/,
                      const std::string& dir, ChildProcess* child, int* error) override {
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || (!ErrorsGoWithOutput() && pipe2(err, O_CLOEXEC) != 0)) {
      *error = errno;
      for (int fd : {out[0], out[1]}) {
        if (fd >= 0) close(fd);
      }
      return false;
    }
    ++g_collected;  // an interrupt from now on waits for the child
    pid_t pid = -1;
    // Each command side by side leads a group of its own, so that an end
    // asked of it reaches all it started; the terminal stays this
    // program's, whose interrupt ends them all.
    const int rc = Spawn(argv, dir, out[1], -1, &pid, err[1] >= 0 ? err[1] : out[1]);
    close(out[1]);
    if (err[1] >= 0) close(err[1]);
    if (rc != 0) {
      close(out[0]);
      if (err[0] >= 0) close(err[0]);
      --g_collected;
      *error = rc;
      return false;
    }
    child->handle = pid;
    child->output_pipe = out[0];
    child->error_pipe = err[0];
    return true;
  }

  CollectedChild FinishCollected(ChildProcess* child) override {
    CollectedChild done;
    struct pollfd fds[2] = {{static_cast<int>(child->output_pipe), POLLIN, 0},
                            {static_cast<int>(child->error_pipe), POLLIN, 0}};
    std::string* into[2] = {&done.output, &done.errors};
    std::vector<char> piece(size_t{64} << 10);
    for (;;) {
      const nfds_t open_pipes = fds[1].fd >= 0 ? 2 : 1;
      if (fds[0].fd < 0 && fds[1].fd < 0) break;
      if (poll(fds, open_pipes, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        const ssize_t got = read(fds[i].fd, piece.data(), piece.size());
        if (got > 0) {
          into[i]->append(piece.data(), static_cast<size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          close(fds[i].fd);
          fds[i].fd = -1;  // poll passes over it
        }
      }
    }
    child->output_pipe = child->error_pipe = -1;
    int status = 0;
    bool ended = false;
    if (!Reap(static_cast<pid_t>(child->handle), 0, &status, &ended, &done.error)) {
      done.failed = true;
    } else if (WIFEXITED(status)) {
      done.exit_code = WEXITSTATUS(status);
    } else {
      done.exit_code = 128 + WTERMSIG(status);
      child->killed = true;
    }
    --g_collected;
    return done;
  }

  void EndCollected(ChildProcess* child) override {
    if (child->handle > 0) kill(-static_cast<pid_t>(child->handle), SIGTERM);
  }

  int ProcessorCount() override {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
  }

  double LoadAverage() override {
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
  }

  int HeldInterrupt() override { return static_cast<int>(g_interrupt); }

  [[noreturn]] void EndByInterrupt(int interrupt) override {
    RunInterruptCleanups();
    std::fflush(stdout);
    std::fflush(stderr);
    signal(interrupt, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, interrupt);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(interrupt);
    _exit(128 + interrupt);  // only if the signal did not end the program
  }

  // An interrupt held ends the sleep: the caller is to look for it.
  void SleepMs(int ms) override {
    struct timespec ts {
      ms / 1000, static_cast<long>(ms % 1000) * 1000000L
    };
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR && g_interrupt == 0) {
    }
  }

 protected:
  void HoldInterrupts(bool hold) override { g_hold = hold ? 1 : 0; }

 private:
  // The controlling terminal when this program's group is its foreground,
  // else -1.
  int ForegroundTerminal() {
    if (tty_ == kNotOpened) tty_ = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    return tty_ >= 0 && tcgetpgrp(tty_) == getpgrp() ? tty_ : -1;
  }

  // The command was stopped from the terminal. After a Ctrl+Z, or a use of
  // the terminal while this program is in the background, this program
  // takes the terminal back and stops its own group the same way, as the
  // terminal would have stopped it. Continued (or at once, when the command
  // only used the terminal while this program had it back), it hands the
  // terminal on if it is in the foreground, and continues the command.
  void FollowStop(pid_t group, int sig) {
    const pid_t own = getpgrp();
    if (sig == SIGTSTP || tcgetpgrp(tty_) != own) {
      if (tcgetpgrp(tty_) == group) GiveTerminal(tty_, own);
      kill(0, sig);
    }
    holds_terminal_ = tcgetpgrp(tty_) == own;
    if (holds_terminal_) GiveTerminal(tty_, group);
    kill(-group, SIGCONT);
  }

  static constexpr int kNotOpened = -2;
  int tty_ = kNotOpened;         // the controlling terminal, -1 when none
  bool holds_terminal_ = false;  // the running command has the terminal's foreground
  bool watch_stops_ = false;     // the running command may be stopped from a terminal

  static bool IsExecutableFile(const std::string& path) {
    const std::string system_path = SystemPath(path);
    struct stat st {};
    return stat(system_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           faccessat(AT_FDCWD, system_path.c_str(), X_OK, AT_EACCESS) == 0;
  }

  // Starts the program of argv in dir (the current directory when empty),
  // with its standard output on stdout_fd unless that is -1, every signal
  // unblocked and SIGPIPE and SIGXFSZ at their defaults. Returns 0 or the
  // error number. Unless tty is kNoGroup the program leads a process group
  // of its own, made the foreground of the terminal tty when that is not -1.
  static constexpr int kNoGroup = -2;
  static int Spawn(const std::vector<std::string>& argv, const std::string& dir, int stdout_fd,
                   int tty, pid_t* pid, int stderr_fd = -1) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // The program and the directory as the system takes them; a child that
    // starts in the current directory needs no change of directory.
    const std::string program = SystemPath(argv[0]);
    const std::string start_in = SystemPath(dir);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!start_in.empty() && start_in != ".") {
      posix_spawn_file_actions_addchdir_np(&actions, start_in.c_str());
    }
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    // The program ignores SIGPIPE and SIGXFSZ for itself only.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (tty != kNoGroup) {
      posix_spawnattr_setpgroup(&attr, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 35)
      // In the child, before the program runs, so that it never reads the
      // terminal from the background.
      if (tty >= 0) posix_spawn_file_actions_addtcsetpgrp_np(&actions, tty);
#endif
    }
    posix_spawnattr_setflags(&attr, flags);

    int rc = posix_spawnp(pid, program.c_str(), &actions, &attr, args.data(), environ);
    if (rc == ENOEXEC) {
      // A script without a "#!" line: the shell runs it, with the same
      // arguments, as the exec-with-path functions do.
      std::vector<char*> shell_args{const_cast<char*>(kBourneShell),
                                    const_cast<char*>(program.c_str())};
      shell_args.insert(shell_args.end(), args.begin() + 1, args.end());
      rc = posix_spawn(pid, kBourneShell, &actions, &attr, shell_args.data(), environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }

  static std::optional<std::string> LookUp(const std::string& name, const std::string& dir) {
    if (name.empty()) return std::nullopt;
    auto executable = [&dir](const std::string& candidate) -> std::optional<std::string> {
      const std::string full = candidate[0] == '/' ? candidate : JoinPath(dir, candidate);
      if (!IsExecutableFile(full)) return std::nullopt;
      return full;
    };
    // A name with a slash is a path; others are looked for along PATH.
    if (name.find('/') != std::string::npos) return executable(name);
    return SearchPath(name, executable);
  }

  // waitpid that tells whether the child was reaped; false on failure. A
  // command that the terminal stopped has not ended: the stop is followed.
  bool Reap(pid_t pid, int flags, int* status, bool* ended, int* error) {
    for (;;) {
      const pid_t got = waitpid(pid, status, flags | (watch_stops_ ? WUNTRACED : 0));
      if (got == pid && WIFSTOPPED(*status)) {
        const int sig = WSTOPSIG(*status);
        if (sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) FollowStop(pid, sig);
        if (flags & WNOHANG) return true;
        continue;
      }
      if (got == pid) {
        *ended = true;
        return true;
      }
      if (got == 0) return true;
      if (errno == EINTR) continue;
      *error = errno;
      return false;
    }
  }
};

ShellConventions PosixShellConventions() {
  ShellConventions shell;
  shell.default_command_processor = "/bin/sh";
  shell.shell_switch = "-c";
  shell.special_characters = "<|>;&$`'\"\\*?[]~(){}#!\n";
  shell.quote = "'";
  shell.quote_inside = "'\\''";
  shell.quoting_characters = "'\"";
  shell.ampersand_separates_commands = false;
  shell.text_line_end = "\n";
  struct utsname names {};
  shell.system_name = uname(&names) == 0 && names.sysname[0] != '\0' ? names.sysname : "POSIX";
  // Nothing here needs time to settle after a shell command.
  shell.shell_pause_ms = 0;
  shell.drive_letters = false;
  return shell;
}

// The memory the system lets this process map, in bytes: the smaller of its
// limits on address space and on data (which counts every private
// writable mapping, thread stacks among them); SIZE_MAX without a limit.
size_t MemoryRoom() {
  size_t room = SIZE_MAX;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      room = std::min(room, static_cast<size_t>(limit.rlim_cur));
    }
  }
  return room;
}

// Under a limit on memory smaller than this, the heap keeps the C
// library's settings and the engine's stack takes a share of the limit.
constexpr size_t kAmpleRoom = size_t{1} << 30;

// Sets up the heap for tables of any size. Every thread allocates from the
// process's main heap: a thread of its own would get a heap that grows a
// few pages at a time, each step a system call. The main heap reserves
// address space in large steps, and the part of that space beyond the first
// 2 MiB that a small run needs is advised for large pages: one fault then
// maps 2 MiB instead of 4 KiB, and page faults dominate the making of large
// tables (each costs microseconds, more under a hypervisor). Small runs
// never reach the advised part, so their memory stays in small pages.
// Under a limit on memory the reserve alone could exceed it: the heap then
// grows as the C library has it grow.
void PrepareHeap(size_t room) {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 1);
#endif
  if (room < kAmpleRoom) return;
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && __GLIBC_PREREQ(2, 33)
  constexpr size_t kLargePage = size_t{2} << 20;
  constexpr size_t kReserve = size_t{64} << 20;
  // Large blocks come from the heap too, and freed memory stays there for
  // the rest of the run.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 2 * kReserve);
  mallopt(M_TOP_PAD, kReserve);
  // One block larger than the free top of the heap makes it grow now, by
  // the block and the reserve; freed, the block joins that free top. The
  // block is smaller than the part left in small pages, so that the mark
  // the heap writes behind it lies there too: a page touched in the advised
  // part would soon be made a large page for nothing.
  if (mallinfo2().keepcost < kReserve / 2) {
    void* volatile block = malloc(size_t{1} << 20);
    free(block);
  }
  const uintptr_t end = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t top = end - mallinfo2().keepcost;  // where the free top starts
  const uintptr_t first = (top + 2 * kLargePage - 1) & ~(kLargePage - 1);
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

// The bounds of the calling thread's stack.
StackBounds ThisThreadsStack() {
  StackBounds bounds;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return bounds;
  void* low = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0) {
    bounds.low = reinterpret_cast<std::uintptr_t>(low);
  }
  pthread_attr_destroy(&attr);
  return bounds;
}

struct StackJob {
  const std::function<int(StackBounds)>* body;
  int result = 0;
};

void* ThreadBody(void* arg) {
  auto* job = static_cast<StackJob*>(arg);
  job->result = (*job->body)(ThisThreadsStack());
  return nullptr;
}

}  // namespace

Platform SystemPlatform() {
  static PosixFileSystem files;
  static PosixEnvironment env;
  static PosixProcesses processes;
  static const ShellConventions shell = PosixShellConventions();
  return Platform{files, env, processes, shell};
}

int RunWithLargeStack(const std::function<int(StackBounds)>& body) {
  StackJob job{&body};
  const size_t room = MemoryRoom();
  PrepareHeap(room);
  // The largest stack the system grants, from 1 GiB down, under a limit on
  // memory no more than a quarter of it; else this thread's.
  constexpr size_t kLargest = size_t{1} << 30;
  constexpr size_t kSmallest = size_t{256} << 10;
  for (size_t stack = std::min(kLargest, room / 4); stack >= kSmallest; stack /= 2) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, ThreadBody, &job);
    pthread_attr_destroy(&attr);
    if (rc == 0) {
      // An interrupt is handled on the engine thread, which waits for the
      // commands: there it is always seen before the end of the command it
      // ended. One that comes after the engine ended is delivered here.
      const sigset_t interrupts = InterruptSet();
      sigset_t before;
      pthread_sigmask(SIG_BLOCK, &interrupts, &before);
      pthread_join(thread, nullptr);
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      return job.result;
    }
  }
  return body(ThisThreadsStack());
}

}  // namespace vanto
