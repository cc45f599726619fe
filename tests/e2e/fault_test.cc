// Runs under conditions that scenario files cannot set up: signals sent to
// the program while a command runs, signal settings inherited from the
// caller, output that cannot be written, a process limit that refuses new
// threads, limits on file size and memory, a user without the right to
// write a file, and a working folder whose path is longer than the system
// takes. All of these are POSIX matters.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The address sanitizer reserves far more address space than any limit on
// memory that a test sets leaves.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

struct Outcome {
  int status = -1;  // exit status, -1 when ended by a signal
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
};

// How the program is started: what the child process does to itself
// between fork and exec.
struct Launch {
  std::vector<std::string> args;
  std::vector<std::string> env;     // added to the usual ones
  std::vector<std::string> cwd;     // the folders below the case folder to start in, in turn
  bool own_process_group = false;   // like a job of an interactive shell
  bool ignore_sigchld = false;      // as some launchers leave it
  bool stdout_closed_pipe = false;  // a reader that has gone
  bool stdout_full = false;         // /dev/full
  bool stdout_to_file = false;      // the file "log" in the test's folder
  bool as_unprivileged = false;     // as nobody when run as root
  rlim_t max_processes = RLIM_INFINITY;
  rlim_t max_file_size = RLIM_INFINITY;
  rlim_t max_memory = RLIM_INFINITY;  // address space, in bytes
  rlim_t max_open_files = RLIM_INFINITY;
};

// The argument and environment arrays of one start of the program, as
// execve takes them: the program and its arguments, and the environment
// every start gets with `extra` added.
struct ExecArrays {
  ExecArrays(const std::string& program, const std::vector<std::string>& args,
             const std::vector<std::string>& extra)
      : words{program}, env{"PATH=/usr/bin:/bin", "TZ=UTC", "MAKEFLAGS=-u0"} {
    words.insert(words.end(), args.begin(), args.end());
    env.insert(env.end(), extra.begin(), extra.end());
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  ExecArrays(const ExecArrays&) = delete;  // the arrays point into the strings
  ExecArrays& operator=(const ExecArrays&) = delete;

  std::vector<std::string> words;
  std::vector<std::string> env;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

// The user without privileges that root tests drop to.
bool FindNobody(uid_t* uid, gid_t* gid) {
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return false;
  *uid = pw->pw_uid;
  *gid = pw->pw_gid;
  return true;
}

class FaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vanto-fault-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void Write(const std::string& name, const std::string& text, fs::perms mode = fs::perms(0644)) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
    fs::permissions(dir_ / name, mode);
  }
  bool Exists(const std::string& name) const { return fs::exists(dir_ / name); }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Whether a test that needs a user without privileges can have one:
  // either it is not root, or it can become nobody.
  bool CanBeUnprivileged() {
    uid_t uid = 0;
    gid_t gid = 0;
    if (geteuid() != 0) return true;
    if (!FindNobody(&uid, &gid)) return false;
    // nobody must reach the folder and write in it, and start the program,
    // which may lie in a folder only root can enter: a copy in the
    // folder serves.
    fs::permissions(dir_, fs::perms::all);
    const fs::path copy = dir_ / "vanto-copy";
    std::error_code error;
    if (!fs::copy_file(VANTO_BINARY, copy, error)) return false;
    fs::permissions(copy, fs::perms(0755));
    binary_ = copy.string();
    return true;
  }

  pid_t Start(const Launch& launch) {
    ExecArrays exec(binary_, launch.args, launch.env);
    uid_t nobody_uid = 0;
    gid_t nobody_gid = 0;
    const bool drop = launch.as_unprivileged && geteuid() == 0;
    if (drop && !FindNobody(&nobody_uid, &nobody_gid)) return -1;
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return -1;
    // A reader that has gone is gone before the program starts, so that
    // no write of it can come first.
    if (launch.stdout_closed_pipe) close(out[0]);
    const pid_t pid = fork();
    if (pid == 0) {
      // Only system calls from here to exec.
      if (chdir(dir_.c_str()) != 0) _exit(126);
      for (const std::string& level : launch.cwd) {
        if (chdir(level.c_str()) != 0) _exit(126);
      }
      if (launch.own_process_group) setpgid(0, 0);
      if (launch.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
      if (launch.max_file_size != RLIM_INFINITY) {
        // SIGXFSZ stays as a shell leaves it: a write past the limit kills.
        const rlimit limit{launch.max_file_size, launch.max_file_size};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      if (drop && (setgroups(0, nullptr) != 0 || setgid(nobody_gid) != 0 ||
                   setuid(nobody_uid) != 0)) {
        _exit(125);
      }
      if (launch.max_open_files != RLIM_INFINITY) {
        const rlimit limit{launch.max_open_files, launch.max_open_files};
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      if (launch.max_memory != RLIM_INFINITY) {
        const rlimit limit{launch.max_memory, launch.max_memory};
        setrlimit(RLIMIT_AS, &limit);
      }
      if (launch.max_processes != RLIM_INFINITY) {
        const rlimit limit{launch.max_processes, launch.max_processes};
        setrlimit(RLIMIT_NPROC, &limit);
      }
      if (launch.stdout_full) {
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, 1);
      } else if (launch.stdout_to_file) {
        const int log = open("log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
      } else {
        dup2(out[1], 1);
      }
      dup2(err[1], 2);
      if (!launch.stdout_closed_pipe) close(out[0]);
      close(out[1]);
      close(err[0]);
      close(err[1]);
      execve(exec.argv[0], exec.argv.data(), exec.envp.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_fd_ = launch.stdout_closed_pipe ? -1 : out[0];
    err_fd_ = err[0];
    return pid;
  }

  // Reads the output to its end and waits for the program.
  Outcome Finish(pid_t pid) {
    Outcome outcome;
    std::vector<pollfd> fds;
    if (out_fd_ >= 0) fds.push_back({out_fd_, POLLIN, 0});
    fds.push_back({err_fd_, POLLIN, 0});
    while (!fds.empty()) {
      if (poll(fds.data(), fds.size(), 30000) <= 0) break;
      for (size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) {
          close(fds[i].fd);
          fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
        (fds[i].fd == err_fd_ ? outcome.err : outcome.out).append(buffer, static_cast<size_t>(n));
      }
    }
    for (const pollfd& p : fds) close(p.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
  }

  Outcome Run(const Launch& launch) { return Finish(Start(launch)); }

  // Starts the program as the session leader of a new terminal, like a job
  // of an interactive shell: its group is the terminal's foreground.
  // *master is the terminal's other end, where input is typed and output
  // shows.
  pid_t StartOnTerminal(const std::vector<std::string>& args, int* master) {
    ExecArrays exec(binary_, args, {});
    const pid_t pid = forkpty(master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(126);
      execve(exec.argv[0], exec.argv.data(), exec.envp.data());
      _exit(127);
    }
    return pid;
  }

  // Reads what the terminal shows until the program has ended; kills it
  // after ten seconds.
  Outcome FinishOnTerminal(pid_t pid, int master) {
    Outcome outcome;
    int status = 0;
    bool ended = false;
    for (int waited = 0; !ended && waited < 10000; waited += 50) {
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, 50) > 0) {
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) outcome.out.append(buffer, static_cast<size_t>(n));
      }
      ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    close(master);
    if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
  }

  // Waits until a file exists; false after ten seconds.
  bool AwaitFile(const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
      if (Exists(name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  fs::path dir_;
  std::string binary_ = VANTO_BINARY;  // the program the tests start
  int out_fd_ = -1;
  int err_fd_ = -1;
};

// A command that writes its target and then waits long enough to be
// interrupted; "half" marks that it has begun.
constexpr const char* kSlowTool =
    "#!/bin/sh\n"
    "echo partial > \"$1\"\n"
    "echo > half\n"
    "exec sleep 30\n";
constexpr const char* kQuickTool =
    "#!/bin/sh\n"
    "echo whole > \"$1\"\n";

struct InterruptCase {
  const char* name;
  int signal;
  bool to_group;  // like a terminal: the command gets it too
};

class InterruptTest : public FaultTest, public ::testing::WithParamInterface<InterruptCase> {};

// An interrupt while a command runs: the command ends, the half-made target
// is removed with one line that names it, and the program ends by the same
// signal. The next run makes the target anew.
TEST_P(InterruptTest, LeavesNoHalfMadeTargetAndEndsByTheSignal) {
  const InterruptCase c = GetParam();
  Write("slow", kSlowTool, fs::perms(0755));
  Write("quick", kQuickTool, fs::perms(0755));
  Write("Makefile", "out: src\n\t$(TOOL) out\n");
  Write("src", "");
  Launch launch;
  launch.args = {"-r", "TOOL=./slow"};
  launch.own_process_group = true;
  const pid_t pid = Start(launch);
  ASSERT_TRUE(AwaitFile("half"));
  kill(c.to_group ? -pid : pid, c.signal);
  const Outcome first = Finish(pid);
  EXPECT_EQ(first.signal, c.signal) << first.out << first.err;
  EXPECT_EQ(first.out, "./slow out\nMake: Removed half-made target out\n");
  EXPECT_FALSE(Exists("out"));

  launch = Launch{};
  launch.args = {"-r", "TOOL=./quick"};
  const Outcome second = Run(launch);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(Read("out"), "whole\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptTest,
                         ::testing::Values(InterruptCase{"IntToTheGroup", SIGINT, true},
                                           InterruptCase{"TermToMakeAlone", SIGTERM, false},
                                           InterruptCase{"HupToTheGroup", SIGHUP, true},
                                           InterruptCase{"QuitToTheGroup", SIGQUIT, true}),
                         [](const ::testing::TestParamInfo<InterruptCase>& param) {
                           return std::string(param.param.name);
                         });

struct ListInterruptCase {
  const char* name;
  std::vector<std::string> args;
  const char* makefile;  // "out" is written by its list's first command
  const char* out;       // what the program prints
};

class ListInterruptTest : public FaultTest,
                          public ::testing::WithParamInterface<ListInterruptCase> {};

// An interrupt between two commands of a list, in the pause after one, or
// inside a nested make: the target whose list is in progress is removed as
// for an interrupt during a command, innermost first, and the program ends
// by the signal.
TEST_P(ListInterruptTest, LeavesNoHalfMadeTarget) {
  const ListInterruptCase c = GetParam();
  Write("slow", kSlowTool, fs::perms(0755));
  Write("Makefile", c.makefile);
  Write("inner.mak", "inner:\n\t./slow inner\n");
  Launch launch;
  launch.args = c.args;
  launch.own_process_group = true;
  const pid_t pid = Start(launch);
  ASSERT_TRUE(AwaitFile("half"));
  kill(-pid, SIGINT);
  const Outcome outcome = Finish(pid);
  EXPECT_EQ(outcome.signal, SIGINT) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_FALSE(Exists("out"));
  EXPECT_FALSE(Exists("inner"));
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ListInterruptTest,
    ::testing::Values(
        ListInterruptCase{"InANestedMake", {"-r"},
                          "out:\n\t@echo partial > out\n\t@$(MAKE) -f inner.mak\n\t@echo whole > out\n",
                          "./slow inner\nMake: Removed half-made target inner\n"
                          "Make: Removed half-made target out\n"},
        ListInterruptCase{"InThePauseBetweenCommands", {"-r", "-p20000"},
                          "out:\n\t@sh -c 'echo partial > out; echo > half'\n\t@echo whole > out\n",
                          "Make: Removed half-made target out\n"},
        ListInterruptCase{"InTheShellPause", {"-r", "-u20000"},
                          "out:\n\t@echo partial > out; echo > half\n\t@echo whole > out\n",
                          "Make: Removed half-made target out\n"}),
    [](const ::testing::TestParamInfo<ListInterruptCase>& param) {
      return std::string(param.param.name);
    });

class AloneTest : public FaultTest, public ::testing::WithParamInterface<int> {};

// A request to end sent to the program alone, while the command processor
// runs a program that keeps writing the target: the program ends too
// before the target is judged, so nothing writes it afterwards.
TEST_P(AloneTest, ASignalToTheProgramAloneReachesTheWholeCommand) {
  const int sig = GetParam();
  Write("grow",
        "#!/bin/sh\n"
        "echo partial > \"$1\"\n"
        "echo > half\n"
        "while :; do echo more >> \"$1\"; sleep 0.05; done\n",
        fs::perms(0755));
  Write("Makefile", "out:\n\t./grow out; true\n");
  Launch launch;
  launch.args = {"-r"};
  launch.own_process_group = true;
  const pid_t pid = Start(launch);
  ASSERT_TRUE(AwaitFile("half"));
  kill(pid, sig);
  const Outcome outcome = Finish(pid);
  EXPECT_EQ(outcome.signal, sig) << outcome.out << outcome.err;
  EXPECT_EQ(outcome.out, "./grow out; true\nMake: Removed half-made target out\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(Exists("out"));
}

INSTANTIATE_TEST_SUITE_P(Signals, AloneTest, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGTERM ? "Term" : "Hup");
                         });

// On a terminal the command still reads it and gets its Ctrl+C, though it
// runs in a process group of its own.
TEST_F(FaultTest, ACommandReadsTheTerminal) {
  Write("Makefile", "out:\n\t@read line; echo \"got $$line\" > out\n");
  int master = -1;
  const pid_t pid = StartOnTerminal({"-r"}, &master);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(write(master, "hello\n", 6), 6);
  const Outcome outcome = FinishOnTerminal(pid, master);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(Read("out"), "got hello\n");
}

TEST_F(FaultTest, ACtrlCOfTheTerminalEndsCommandAndProgram) {
  Write("slow", kSlowTool, fs::perms(0755));
  Write("Makefile", "out:\n\t@./slow out\n\t@echo never > never\n");
  int master = -1;
  const pid_t pid = StartOnTerminal({"-r"}, &master);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(AwaitFile("half"));
  ASSERT_EQ(write(master, "\x03", 1), 1);
  const Outcome outcome = FinishOnTerminal(pid, master);
  EXPECT_EQ(outcome.signal, SIGINT) << outcome.out;
  EXPECT_NE(outcome.out.find("Make: Removed half-made target out"), std::string::npos)
      << outcome.out;
  EXPECT_FALSE(Exists("out"));
  EXPECT_FALSE(Exists("never"));
}

TEST_F(FaultTest, AnInterruptKeepsATargetItsCommandDidNotChange) {
  Write("slow", "#!/bin/sh\necho > half\nexec sleep 30\n", fs::perms(0755));
  Write("Makefile", "out: src\n\t./slow\n");
  Write("out", "old\n");
  Write("src", "");
  fs::last_write_time(dir_ / "out", fs::last_write_time(dir_ / "src") - std::chrono::hours(1));
  Launch launch;
  launch.args = {"-r"};
  launch.own_process_group = true;
  const pid_t pid = Start(launch);
  ASSERT_TRUE(AwaitFile("half"));
  kill(-pid, SIGINT);
  const Outcome outcome = Finish(pid);
  EXPECT_EQ(outcome.signal, SIGINT);
  EXPECT_EQ(outcome.out, "./slow\n");
  EXPECT_EQ(Read("out"), "old\n");
}

TEST_F(FaultTest, AnInterruptRemovesTheResponseFileInUse) {
  Write("slow", kSlowTool, fs::perms(0755));
  const std::string args(200, 'a');
  Write("Makefile", ".RESPONSE:\n\t./slow\nout:\n\t./slow out " + args + "\n");
  Launch launch;
  launch.args = {"-r", "out"};
  launch.own_process_group = true;
  const pid_t pid = Start(launch);
  ASSERT_TRUE(AwaitFile("half"));
  EXPECT_TRUE(Exists("VANTO.$$$"));
  kill(-pid, SIGINT);
  const Outcome outcome = Finish(pid);
  EXPECT_EQ(outcome.signal, SIGINT);
  EXPECT_FALSE(Exists("VANTO.$$$"));
}

// Signal settings inherited from whoever started the program.
TEST_F(FaultTest, AnIgnoredChildSignalDoesNotBreakTheWaitForCommands) {
  Write("Makefile", "all:\n\ttrue\n\techo done\n");
  Launch launch;
  launch.args = {"-r"};
  launch.ignore_sigchld = true;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(outcome.out, "true\necho done\ndone\n");
}

// Output that cannot be written ends the run with status 1 and a message on
// standard error, not with a death by SIGPIPE nor a silent success.
TEST_F(FaultTest, OutputThatCannotBeWrittenIsAFailure) {
  // The listing of -n is written at the end; a command's echo is written
  // before the command starts, and nothing is left to write at the end.
  Write("listing", "all:\n\t@echo child output\n\techo the echo\n");
  Write("command", "all:\n\ttrue\n");
  const struct {
    const char* makefile;
    bool closed_pipe;
    const char* reason;
  } cases[] = {
      {"listing", true, "Broken pipe"},
      {"listing", false, "No space left on device"},
      {"command", true, "Broken pipe"},
      {"command", false, "No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.makefile) + (c.closed_pipe ? ", closed pipe" : ", /dev/full"));
    Launch launch;
    launch.args = {"-r", "-n", "-f", c.makefile};
    if (std::string(c.makefile) == "command") launch.args = {"-r", "-f", c.makefile};
    launch.stdout_closed_pipe = c.closed_pipe;
    launch.stdout_full = !c.closed_pipe;
    const Outcome outcome = Run(launch);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "make: Can't write standard output (" + std::string(c.reason) + ")\n");
  }
}

TEST_F(FaultTest, CommandsStartWithTheDefaultPipeSignal) {
  // The program ignores SIGPIPE for itself; a command writing to a reader
  // that has gone must still end by it, as it would when started by a shell.
  Write("Makefile", "all:\n\tsh -c 'yes | head -1'\n\t@echo done\n");
  Launch launch;
  launch.args = {"-r"};
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "sh -c 'yes | head -1'\ny\ndone\n");
  EXPECT_EQ(outcome.err, "");  // an ignored SIGPIPE would have it complain
}

// When the system refuses new threads, stamps are read on the run's own
// thread and the large stack falls back on the one the program has.
TEST_F(FaultTest, NoThreadToBeHadIsNoFailure) {
  if (!CanBeUnprivileged()) GTEST_SKIP() << "cannot run the program as 'nobody'";
  // Enough names for the read-ahead while the makefile is read and for a
  // batch split among threads.
  std::string makefile = "all:";
  for (int i = 0; i < 3000; ++i) {
    makefile += " f" + std::to_string(i);
    Write("f" + std::to_string(i), "");
  }
  makefile += "\n\techo done\n";
  Write("Makefile", makefile);
  Launch launch;
  launch.args = {"-r", "-n"};
  launch.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check needs a thread
  launch.as_unprivileged = true;
  launch.max_processes = 1;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.signal, 0) << outcome.err;
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "echo done\n");
}

// Includes nested deeper than the open files allowed: the message gives
// the reason.
TEST_F(FaultTest, RunningOutOfOpenFilesWhileReadingIncludesSaysSo) {
  for (int i = 0; i < 40; ++i) {
    Write("i" + std::to_string(i) + ".mk", "include i" + std::to_string(i + 1) + ".mk\n");
  }
  Write("i40.mk", "all:\n\techo deep\n");
  Launch launch;
  launch.args = {"-r", "-f", "i0.mk"};
  launch.max_open_files = 16;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out.rfind("Make: cannot open i", 0), 0u) << outcome.out;
  const std::string reason = " (Too many open files)\n";
  ASSERT_GE(outcome.out.size(), reason.size());
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - reason.size()), reason) << outcome.out;
}

// A dependency that is there but has no time says why it cannot be made.
TEST_F(FaultTest, ADependencyWithoutATimeSaysWhy) {
  if (!CanBeUnprivileged()) GTEST_SKIP() << "cannot run the program as 'nobody'";
  Write("secret", "", fs::perms::none);
  fs::create_symlink("loop", dir_ / "loop");
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"loop", "Too many levels of symbolic links"},
      {"secret", "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("Makefile", "all: " + std::string(c.name) + "\n\techo never\n");
    Launch launch;
    launch.args = {"-r"};
    launch.as_unprivileged = true;
    const Outcome outcome = Run(launch);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out,
              "Make: Don't know how to make " + std::string(c.name) + " (" + c.reason + ")\n");
  }
}

// Under a limit on memory the heap's reserve and the engine's stack take
// what the limit leaves: a small makefile runs in 50,000 KiB.
TEST_F(FaultTest, ATightMemoryLimitLeavesRoomForASmallRun) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
  Write("Makefile", "all:\n\techo hi\n");
  Launch launch;
  launch.args = {"-r"};
  launch.max_memory = rlim_t{50000} << 10;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.signal, 0) << outcome.err;
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(outcome.out, "echo hi\nhi\n");
}

// Nested makes that the stack under a limit on memory cannot hold end the
// run with a message, not with a crash. Each level starts the next from
// the end of a chain of dependencies, so that it takes tens of KiB.
TEST_F(FaultTest, NestedMakesBeyondTheStackEndWithAMessage) {
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
  std::string makefile = "all: d1\n";
  for (int i = 1; i < 200; ++i) {
    makefile += "d" + std::to_string(i) + ": d" + std::to_string(i + 1) + "\n";
  }
  makefile += "d200:\n\tmake -f Makefile\n";
  Write("Makefile", makefile);
  Launch launch;
  launch.args = {"-r"};
  launch.max_memory = rlim_t{70000} << 10;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.signal, 0) << outcome.err;
  EXPECT_EQ(outcome.status, 1);
  const std::string last =
      "make -f Makefile\nMake: Too many nested makes: no stack left for another\n";
  ASSERT_GE(outcome.out.size(), last.size());
  EXPECT_EQ(outcome.out.substr(outcome.out.size() - last.size()), last);
}

// A file written and read through a descriptor of its folder, which may lie
// where no path reaches.
void WriteAt(int folder, const std::string& name, const std::string& text, mode_t mode = 0644) {
  const int fd = openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << name;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}
std::string ReadAt(int folder, const std::string& name) {
  const int fd = openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<absent>";
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

// In a folder whose full path is longer than the system takes, commands
// (started directly, through the shell, found in the folder), directory
// changes, nested makes and stamps work as anywhere else.
TEST_F(FaultTest, AWorkingFolderBeyondThePathLimitWorks) {
  Launch launch;
  int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (size_t length = dir_.string().size(); length <= PATH_MAX;) {
    const std::string level = std::string(200, 'd') + std::to_string(launch.cwd.size());
    ASSERT_EQ(mkdirat(folder, level.c_str(), 0755), 0);
    const int below = openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = below;
    ASSERT_GE(folder, 0);
    launch.cwd.push_back(level);
    length += 1 + level.size();
  }
  ASSERT_EQ(mkdirat(folder, "sub", 0755), 0);
  WriteAt(folder, "Makefile",
          "all: out sub.stamp\n"
          "\techo done\n"
          "out: src\n"
          "\t./tool out\n"
          "sub.stamp:\n"
          "\tmake -f sub.mk\n"
          "\tcd sub\n"
          "\ttouch inside\n"
          "\tcd ..\n");
  WriteAt(folder, "sub.mk", "sub.stamp:\n\techo nested > sub.stamp\n");
  WriteAt(folder, "tool", "#!/bin/sh\necho made > \"$1\"\n", 0755);
  WriteAt(folder, "src", "");
  launch.args = {"-r"};
  const Outcome first = Run(launch);
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(first.out,
            "./tool out\nmake -f sub.mk\necho nested > sub.stamp\ncd sub\ntouch inside\ncd ..\n"
            "echo done\ndone\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(ReadAt(folder, "out"), "made\n");
  EXPECT_EQ(ReadAt(folder, "sub.stamp"), "nested\n");
  EXPECT_EQ(ReadAt(folder, "sub/inside"), "");
  // The stamps tell that out is up to date.
  launch.args = {"-r", "out"};
  const Outcome second = Run(launch);
  EXPECT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.out, "");
  close(folder);
}

// Touch opens the file for writing; a file this user may not write is a
// fatal touch failure, even though its times could be set.
TEST_F(FaultTest, TouchOfAFileThatCannotBeWrittenFails) {
  if (!CanBeUnprivileged()) GTEST_SKIP() << "cannot run the program as 'nobody'";
  Write("Makefile", "out: src\n\tcc out\n");
  Write("out", "old\n", fs::perms(0444));
  Write("src", "");
  fs::last_write_time(dir_ / "out", fs::last_write_time(dir_ / "src") - std::chrono::hours(1));
  // The user owns the file, so it may set its times, but not write it.
  uid_t uid = 0;
  gid_t gid = 0;
  if (geteuid() == 0) {
    ASSERT_TRUE(FindNobody(&uid, &gid));
    ASSERT_EQ(chown((dir_ / "out").c_str(), uid, gid), 0);
  }
  Launch launch;
  launch.args = {"-r", "-t"};
  launch.as_unprivileged = true;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "*** touching : out\n");
  EXPECT_EQ(outcome.err, "make: Permission denied (touching out)\n");
  EXPECT_EQ(Read("out"), "old\n");
}

// Past the file size limit the program's own writes fail with the reason
// instead of killing it. A response file that cannot be written whole is
// removed, and its command fails: under -k the run goes on with the others.
TEST_F(FaultTest, AResponseFileWrittenInPartIsRemoved) {
  const std::string args(300, 'a');
  Write("Makefile", ".RESPONSE:\n\ttool\nall: out other\nout:\n\ttool " + args +
                        "\nother:\n\t@echo other made\n");
  Launch launch;
  launch.args = {"-r", "-k"};
  launch.max_file_size = 64;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "tool " + args +
                             "\nMake: Can't create response file VANTO.$$$ (File too large)\n"
                             "Make: \n\n*** Error code 1 (target aborted)\n\n"
                             "other made\n"
                             "Make: Target all not remade because of errors\n");
  EXPECT_FALSE(Exists("VANTO.$$$"));
}

TEST_F(FaultTest, OutputPastTheFileSizeLimitIsAFailure) {
  std::string makefile = "all:\n";
  for (int i = 0; i < 100; ++i) makefile += "\techo line " + std::to_string(i) + "\n";
  Write("Makefile", makefile);
  Launch launch;
  launch.args = {"-r", "-n"};
  launch.max_file_size = 512;
  launch.stdout_to_file = true;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("make: Can't write standard output (", 0), 0u) << outcome.err;
}

TEST_F(FaultTest, CommandsStartWithTheDefaultFileSizeSignal) {
  // A command writing past the limit ends by SIGXFSZ, as it would when a
  // shell started it.
  Write("Makefile", "all:\n\t-sh -c 'head -c 4096 /dev/zero > big; echo $$? > code'\n");
  Launch launch;
  launch.args = {"-r"};
  launch.max_file_size = 512;
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(Read("code"), std::to_string(128 + SIGXFSZ) + "\n");
}

// Two runs at once in one folder, each with a listed program: each gets a
// response file of its own, so that each program reads its own arguments.
// The tool waits until both have started before it reads its file.
TEST_F(FaultTest, TwoRunsInOneFolderGetAResponseFileEach) {
  Write("tool",
        "#!/bin/sh\n"
        "echo > \"started.$$\"\n"
        "for i in $(seq 500); do\n"
        "  [ $(ls started.* | wc -l) -ge 2 ] && break\n"
        "  sleep 0.02\n"
        "done\n"
        "file=${1#@}\n"
        "cp \"$file\" \"$(head -n 1 \"$file\" | cut -d' ' -f1)\"\n",
        fs::perms(0755));
  const std::string args(200, 'a');
  for (const char* out : {"one", "two"}) {
    Write(std::string(out) + ".mak",
          std::string(".RESPONSE:\n\t./tool\n") + out + ":\n\t@./tool " + out + " " + args + "\n");
  }
  Launch launch;
  launch.args = {"-r", "-f", "one.mak"};
  const pid_t one = Start(launch);
  const int one_out = out_fd_;
  const int one_err = err_fd_;
  launch.args = {"-r", "-f", "two.mak"};
  const pid_t two = Start(launch);
  const Outcome second = Finish(two);
  out_fd_ = one_out;
  err_fd_ = one_err;
  const Outcome first = Finish(one);
  EXPECT_EQ(first.status, 0) << first.out;
  EXPECT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(Read("one"), "one +\n" + args + " +\n;\n");
  EXPECT_EQ(Read("two"), "two +\n" + args + " +\n;\n");
  EXPECT_FALSE(Exists("VANTO.$$$"));
  EXPECT_FALSE(Exists("VANTO1.$$$"));
}

// A symbolic link that bears the name is neither followed nor removed.
TEST_F(FaultTest, ASymbolicLinkNamedLikeTheResponseFileIsLeftAlone) {
  Write("precious", "keep\n");
  ASSERT_EQ(symlink("precious", (dir_ / "VANTO.$$$").c_str()), 0);
  Write("Makefile", ".RESPONSE:\n\tcp\nout:\n\tcp " + std::string(200, 'a') + "\n");
  Launch launch;
  launch.args = {"-r", "-i"};
  const Outcome outcome = Run(launch);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(Read("precious"), "keep\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "VANTO.$$$"));
  EXPECT_FALSE(Exists("VANTO1.$$$"));
}

}  // namespace
