// Running the program under test on POSIX systems: fork and exec in a
// process group of its own, both outputs read through pipes.
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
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

RunResult RunProgram(const std::string& program, const std::string& cwd,
                     const std::vector<std::string>& args, const Environment& env,
                     int timeout_seconds) {
  RunResult r;
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    r.failure = "pipe failed";
    return r;
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings;
  argv_strings.push_back(program);
  for (const auto& a : args) argv_strings.push_back(a);
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    r.failure = "fork failed";
    return r;
  }
  if (pid == 0) {
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[0]);
    close(err_pipe[1]);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_count = 2;
  bool exited = false;
  int wstatus = 0;
  while (open_count > 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.timed_out = true;
      break;
    }
    int n = poll(fds, 2, 200);
    if (n < 0 && errno != EINTR) break;
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buf[4096];
      ssize_t got = read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[k]->append(buf, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[k].fd);
        fds[k].fd = -1;
        --open_count;
      }
    }
    if (!exited && waitpid(pid, &wstatus, WNOHANG) == pid) exited = true;
  }
  if (r.timed_out) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
  for (auto& f : fds) {
    if (f.fd >= 0) close(f.fd);
  }
  if (!exited) {
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
  }
  if (WIFEXITED(wstatus)) {
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.status = 128 + WTERMSIG(wstatus);
    if (!r.timed_out) r.failure = "killed by signal " + std::to_string(WTERMSIG(wstatus));
  }
  return r;
}

}  // namespace vanto_e2e
