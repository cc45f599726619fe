// Running the program under test on POSIX systems: fork and exec in a
// process group of its own (or as the leader of a new terminal), both
// outputs read through pipes (or from the terminal).
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace vanto_e2e {

bool EnvNameLess::operator()(const std::string& a, const std::string& b) const { return a < b; }

const char* SystemKind() { return "posix"; }

Environment BaseEnvironment(const std::string& case_dir) {
  return {{"PATH", "/usr/bin:/bin:" + HelperDir()},
          {"TZ", "UTC"},
          {"HOME", case_dir},
          {"MAKEFLAGS", "-u0"}};
}

int RunTimeoutSeconds() { return 20; }

bool SetFileTimes(const std::string& path, std::chrono::system_clock::time_point when) {
  const auto since_1970 =
      std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_1970);
  const timespec time{static_cast<time_t>(seconds.count()),
                      static_cast<long>((since_1970 - seconds).count())};
  const timespec times[2] = {time, time};
  return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

std::string NativePath(const std::string& build_path) { return build_path; }

std::string PathSeparator() { return "/"; }

std::string SystemName() {
  struct utsname names {};
  return uname(&names) == 0 && names.sysname[0] != '\0' ? names.sysname : "POSIX";
}

std::string HelperDir() { return VANTO_HELPER_DIR; }

// The system's folders stay out of a PATH that a case sets: only the helper
// folder is added, behind the case's own value.
std::string CaseVariable(const std::string& name, const std::string& value, const Environment&) {
  return name != "PATH" || value.empty() ? value : value + ":" + HelperDir();
}

namespace {

// The argument and environment arrays as execve takes them; they point
// into the strings, so the object does not move.
class ExecArrays {
 public:
  ExecArrays(const Launch& launch) {
    words_.push_back(launch.program);
    words_.insert(words_.end(), launch.args.begin(), launch.args.end());
    for (const auto& [name, value] : launch.env) env_.push_back(name + "=" + value);
    for (std::string& w : words_) argv_.push_back(w.data());
    argv_.push_back(nullptr);
    for (std::string& e : env_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
  }
  ExecArrays(const ExecArrays&) = delete;
  ExecArrays& operator=(const ExecArrays&) = delete;
  char* const* argv() const { return argv_.data(); }
  char* const* envp() const { return envp_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<std::string> env_;
  std::vector<char*> argv_;
  std::vector<char*> envp_;
};

// The new process's side up to the program: folder, group, input, outputs,
// the caller's conditions, then the program. The outputs are given as
// descriptors to put in place (-1: as forkpty left them).
[[noreturn]] void BecomeProgram(const Launch& launch, const ExecArrays& exec, int out, int err) {
  if (!launch.on_terminal) {
    setpgid(0, 0);
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(out, 1);
    dup2(err, 2);
  }
  if (chdir(launch.cwd.c_str()) != 0) _exit(126);
  if (launch.in_child) launch.in_child();
  execve(exec.argv()[0], exec.argv(), exec.envp());
  _exit(127);
}

void SetStatus(int wstatus, RunResult* r) {
  if (WIFEXITED(wstatus)) r->status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) r->signal = WTERMSIG(wstatus);
}

}  // namespace

RunResult RunProgram(const Launch& launch) {
  RunResult r;
  const ExecArrays exec(launch);
  // Where each output is read: a pipe per output, or the terminal for both.
  int reads[2] = {-1, -1};
  fflush(stdout);
  fflush(stderr);
  Running running;
  if (launch.on_terminal) {
    running.pid = forkpty(&running.terminal, nullptr, nullptr, nullptr);
    if (running.pid == 0) BecomeProgram(launch, exec, -1, -1);
    reads[0] = running.terminal;
  } else {
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) {
      r.failure = "pipe failed";
      return r;
    }
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
      close(out_pipe[0]);
      close(out_pipe[1]);
      r.failure = "pipe failed";
      return r;
    }
    // A reader that has gone is gone before the program starts, so that
    // no write of it can come first.
    if (launch.stdout_reader_gone) close(out_pipe[0]);
    running.pid = fork();
    if (running.pid == 0) BecomeProgram(launch, exec, out_pipe[1], err_pipe[1]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    reads[0] = launch.stdout_reader_gone ? -1 : out_pipe[0];
    reads[1] = err_pipe[0];
  }
  if (running.pid < 0) {
    for (int fd : reads) {
      if (fd >= 0) close(fd);
    }
    r.failure = "fork failed";
    return r;
  }
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(launch.timeout_seconds);
  if (launch.while_running) launch.while_running(running);

  pollfd fds[2] = {{reads[0], POLLIN, 0}, {reads[1], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  bool exited = false;
  int wstatus = 0;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      break;
    }
    const int n = poll(fds, 2, 100);
    if (n < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      const ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[k]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {  // a terminal ends with EIO
        close(fds[k].fd);
        fds[k].fd = -1;
      }
    }
    if (!exited && waitpid(running.pid, &wstatus, WNOHANG) == running.pid) exited = true;
    // What a terminal shows is all there once its leader has ended and
    // nothing more came: a process it left may hold the terminal open.
    if (exited && launch.on_terminal && n == 0) break;
  }
  if (r.timed_out) {
    kill(-running.pid, SIGKILL);
    kill(running.pid, SIGKILL);
  }
  for (const pollfd& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  if (!exited) {
    while (waitpid(running.pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  SetStatus(wstatus, &r);
  return r;
}

}  // namespace vanto_e2e
