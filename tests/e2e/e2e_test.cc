// End-to-end tests: every case of every scenario file under
// VANTO_SCENARIO_DIR runs the built program once in a fresh temporary folder
// and compares its standard output, standard error, exit status and the files
// it leaves behind. The scenario format is described in tests/e2e/README.md.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "scenario.h"

namespace vanto_e2e {
namespace {

constexpr int kTimeoutSeconds = 20;

}  // namespace

// Keeps the test log short: a case is shown by its place, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ":" << c.line << " " << c.name; }

namespace {

const std::vector<Case>& AllCases() {
  static const std::vector<Case> cases = [] {
    auto c = ReadScenarioDir(VANTO_SCENARIO_DIR);
    if (c.empty()) {
      Case none;
      none.file = "none";
      none.name = "no scenarios";
      none.test_name = "no_scenarios";
      none.parse_error = std::string("no scenario files in ") + VANTO_SCENARIO_DIR;
      c.push_back(none);
    }
    return c;
  }();
  return cases;
}

// Parses a time of the scenario format into seconds since the epoch. Calendar
// times are read as UTC, the zone the program runs in.
bool ParseTime(const std::string& text, time_t now, time_t* out) {
  if (text == "now") {
    *out = now;
    return true;
  }
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    char* end = nullptr;
    long delta = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    *out = now + delta;
    return true;
  }
  std::tm tm{};
  int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                      &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  if (n != 6) return false;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  *out = timegm(&tm);
  return true;
}

// A stamp TIME, which may end in a fraction of a second ("08:15:30.25").
bool ParseStampTime(const std::string& text, time_t now, timespec* out) {
  const size_t dot = text.rfind('.');
  std::string whole = text;
  long nanoseconds = 0;
  if (dot != std::string::npos && text.find(':') != std::string::npos) {
    const std::string digits = text.substr(dot + 1);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    nanoseconds = std::stol(digits + std::string(9 - digits.size(), '0'));
    whole = text.substr(0, dot);
  }
  time_t seconds = 0;
  if (!ParseTime(whole, now, &seconds)) return false;
  *out = timespec{seconds, nanoseconds};
  return true;
}

std::string FormatTime(time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

bool MakeDirs(const std::string& path) {
  std::string partial;
  std::istringstream in(path);
  std::string piece;
  if (!path.empty() && path[0] == '/') partial = "/";
  while (std::getline(in, piece, '/')) {
    if (piece.empty()) continue;
    partial += piece;
    if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return false;
    partial += "/";
  }
  return true;
}

std::string ParentOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  chmod(path, 0700);
  return remove(path);
}

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;
  bool timed_out = false;
  std::string failure;  // could not run at all
};

RunResult RunProgram(const std::string& cwd, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env) {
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
  argv_strings.push_back(VANTO_BINARY);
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kTimeoutSeconds);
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

class Scenario : public ::testing::TestWithParam<Case> {
 protected:
  void TearDown() override {
    if (!dir_.empty() && std::getenv("VANTO_E2E_KEEP") == nullptr) {
      nftw(dir_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
  }
  std::string dir_;
};

TEST_P(Scenario, Run) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.name);
  ASSERT_TRUE(c.parse_error.empty()) << c.parse_error;

  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vanto-e2e-XXXXXX";
  ASSERT_NE(mkdtemp(templ.data()), nullptr) << "mkdtemp failed";
  char real[PATH_MAX];
  ASSERT_NE(realpath(templ.c_str(), real), nullptr);
  dir_ = real;
  const std::string vanto = VANTO_BINARY;
  auto expand = [&](const std::string& s) { return ExpandSetup(s, dir_, vanto); };
  auto in_dir = [&](const std::string& p) {
    std::string e = expand(p);
    return e.empty() || e[0] == '/' ? e : dir_ + "/" + e;
  };
  const time_t now = time(nullptr);

  for (const auto& d : c.dirs) ASSERT_TRUE(MakeDirs(in_dir(d))) << "cannot create " << d;
  for (const auto& f : c.files) {
    std::string path = in_dir(f.path);
    ASSERT_TRUE(MakeDirs(ParentOf(path))) << "cannot create the folder of " << f.path;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << f.path;
    out << expand(f.contents);
    out.close();
    if (f.executable) chmod(path.c_str(), 0755);
  }
  for (const auto& s : c.stamps) {
    std::string path = in_dir(s.path);
    timespec when{};
    ASSERT_TRUE(ParseStampTime(s.when, now, &when)) << "bad time: " << s.when;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      ASSERT_TRUE(MakeDirs(ParentOf(path)));
      std::ofstream touch(path);
    }
    timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << "utimensat " << s.path;
  }

  std::map<std::string, std::string> env = {
      {"PATH", "/usr/bin:/bin"}, {"TZ", "UTC"}, {"HOME", dir_}, {"MAKEFLAGS", "-u0"}};
  for (const auto& e : c.env) {
    if (e.value) {
      env[e.name] = expand(*e.value);
    } else {
      env.erase(e.name);
    }
  }
  std::string split_error;
  std::vector<std::string> args = SplitArgs(expand(c.args_text), &split_error);
  ASSERT_TRUE(split_error.empty()) << split_error;

  RunResult r = RunProgram(c.cwd.empty() ? dir_ : in_dir(c.cwd), args, env);
  ASSERT_TRUE(r.failure.empty()) << r.failure << "\nstdout:\n" << r.out << "stderr:\n" << r.err;
  ASSERT_FALSE(r.timed_out) << "no end after " << kTimeoutSeconds << " s; killed\nstdout:\n"
                            << r.out << "stderr:\n" << r.err;

  if (c.expected_stdout) {
    std::string diff = CompareOutput(r.out, *c.expected_stdout, dir_, vanto);
    EXPECT_TRUE(diff.empty()) << "standard output differs\n" << diff;
  }
  if (c.expected_stderr) {
    std::string diff = CompareOutput(r.err, *c.expected_stderr, dir_, vanto);
    EXPECT_TRUE(diff.empty()) << "standard error differs\n" << diff;
  }
  EXPECT_EQ(r.status, *c.expected_status) << "exit status\nstdout:\n" << r.out << "stderr:\n"
                                          << r.err;

  for (const auto& k : c.checks) {
    std::string path = in_dir(k.path);
    std::string where = c.file + ":" + std::to_string(k.line) + ": " + k.path;
    struct stat st;
    bool present = stat(path.c_str(), &st) == 0;
    switch (k.kind) {
      case CheckKind::kExists:
        EXPECT_TRUE(present) << where << " should exist";
        break;
      case CheckKind::kAbsent:
        EXPECT_FALSE(present) << where << " should not exist";
        break;
      case CheckKind::kContent: {
        std::string text;
        EXPECT_TRUE(ReadWhole(path, &text)) << where << " cannot be read";
        EXPECT_EQ(text, expand(k.text)) << where << " has other contents";
        break;
      }
      case CheckKind::kMtime:
      case CheckKind::kMtimeAfter:
      case CheckKind::kMtimeBefore: {
        time_t want = 0;
        ASSERT_TRUE(ParseTime(k.text, now, &want)) << where << ": bad time " << k.text;
        ASSERT_TRUE(present) << where << " should exist";
        time_t got = st.st_mtime;
        if (k.kind == CheckKind::kMtime) {
          EXPECT_EQ(got, want) << where << " mtime " << FormatTime(got) << ", expected "
                               << FormatTime(want);
        } else if (k.kind == CheckKind::kMtimeAfter) {
          EXPECT_GT(got, want) << where << " mtime " << FormatTime(got) << " not after "
                               << FormatTime(want);
        } else {
          EXPECT_LT(got, want) << where << " mtime " << FormatTime(got) << " not before "
                               << FormatTime(want);
        }
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(E2E, Scenario, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& case_info) {
                           return case_info.param.test_name;
                         });

}  // namespace
}  // namespace vanto_e2e
