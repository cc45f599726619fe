// Runs under conditions that scenario files cannot set up: signals sent to
// the program while a command runs, signal settings inherited from the
// caller, output that cannot be written, a process limit that refuses new
// threads, limits on file size and memory, a user without the right to
// write a file, and a working folder whose path is longer than the system
// takes. All of these are POSIX matters.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_folder.h"
#include "run_program.h"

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

using vanto_e2e::RunResult;
using vanto_e2e::Running;

// The conditions a caller can leave the program in, beyond what every
// start gets.
struct Conditions {
  std::vector<std::string> args;
  std::vector<std::string> env;     // NAME=VALUE, added to the usual ones
  std::vector<std::string> cwd;     // the folders below the test's folder to start in, in turn
  bool ignore_sigchld = false;      // as some launchers leave it
  bool stdout_closed_pipe = false;  // a reader that has gone
  bool stdout_full = false;         // /dev/full
  bool stdout_to_file = false;      // the file "log" in the test's folder
  bool as_unprivileged = false;     // as nobody when run as root
  bool on_terminal = false;         // the leader of a new terminal, as a job of a shell
  rlim_t max_processes = RLIM_INFINITY;
  rlim_t max_file_size = RLIM_INFINITY;
  rlim_t max_memory = RLIM_INFINITY;  // address space, in bytes
  rlim_t max_open_files = RLIM_INFINITY;
  std::function<void(const Running&)> while_running;  // acts on the program meanwhile
};

// The user without privileges that root tests drop to.
bool FindNobody(uid_t* uid, gid_t* gid) {
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return false;
  *uid = pw->pw_uid;
  *gid = pw->pw_gid;
  return true;
}

void SetLimit(int resource, rlim_t value) {
  if (value == RLIM_INFINITY) return;
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

class FaultTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text, fs::perms mode = fs::perms(0644)) {
    folder_.Write(name, text, mode);
  }
  bool Exists(const std::string& name) const { return folder_.Exists(name); }
  std::string Read(const std::string& name) const { return folder_.Read(name); }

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

  RunResult Run(const Conditions& conditions) {
    vanto_e2e::Launch launch;
    launch.program = binary_;
    launch.cwd = dir_.string();
    launch.args = conditions.args;
    launch.env = vanto_e2e::BaseEnvironment(dir_.string());
    for (const std::string& e : conditions.env) {
      const size_t equals = e.find('=');
      launch.env[e.substr(0, equals)] = e.substr(equals + 1);
    }
    launch.while_running = conditions.while_running;
    launch.stdout_reader_gone = conditions.stdout_closed_pipe;
    launch.on_terminal = conditions.on_terminal;
    uid_t nobody_uid = 0;
    gid_t nobody_gid = 0;
    const bool drop = conditions.as_unprivileged && geteuid() == 0;
    if (drop && !FindNobody(&nobody_uid, &nobody_gid)) return RunResult{};
    launch.in_child = [&conditions, drop, nobody_uid, nobody_gid] {
      // Only system calls from here to the program.
      for (const std::string& level : conditions.cwd) {
        if (chdir(level.c_str()) != 0) _exit(126);
      }
      if (conditions.ignore_sigchld) signal(SIGCHLD, SIG_IGN);
      // SIGXFSZ stays as a shell leaves it: a write past the limit kills.
      SetLimit(RLIMIT_FSIZE, conditions.max_file_size);
      if (drop && (setgroups(0, nullptr) != 0 || setgid(nobody_gid) != 0 ||
                   setuid(nobody_uid) != 0)) {
        _exit(125);
      }
      SetLimit(RLIMIT_NOFILE, conditions.max_open_files);
      SetLimit(RLIMIT_AS, conditions.max_memory);
      SetLimit(RLIMIT_NPROC, conditions.max_processes);
      if (conditions.stdout_full) {
        dup2(open("/dev/full", O_WRONLY | O_CLOEXEC), 1);
      } else if (conditions.stdout_to_file) {
        dup2(open("log", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 1);
      }
    };
    return vanto_e2e::RunProgram(launch);
  }

  // Waits until a file exists; false after ten seconds.
  bool AwaitFile(const std::string& name) {
    for (int i = 0; i < 1000; ++i) {
      if (Exists(name)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  vanto_e2e::CaseFolder folder_;
  const fs::path& dir_ = folder_.path();
  std::string binary_ = VANTO_BINARY;  // the program the tests start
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
  Conditions conditions;
  conditions.args = {"-r", "TOOL=./slow"};
  conditions.while_running = [&](const Running& running) {
    ASSERT_TRUE(AwaitFile("half"));
    kill(c.to_group ? -running.pid : running.pid, c.signal);
  };
  const RunResult first = Run(conditions);
  EXPECT_EQ(first.signal, c.signal) << first.out << first.err;
  EXPECT_EQ(first.out, "./slow out\nMake: Removed half-made target out\n");
  EXPECT_FALSE(Exists("out"));

  conditions = Conditions{};
  conditions.args = {"-r", "TOOL=./quick"};
  const RunResult second = Run(conditions);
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
  Conditions conditions;
  conditions.args = c.args;
  conditions.while_running = [&](const Running& running) {
    ASSERT_TRUE(AwaitFile("half"));
    kill(-running.pid, SIGINT);
  };
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r"};
  conditions.while_running = [&](const Running& running) {
    ASSERT_TRUE(AwaitFile("half"));
    kill(running.pid, sig);
  };
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r"};
  conditions.on_terminal = true;
  conditions.while_running = [](const Running& running) {
    ASSERT_EQ(write(running.terminal, "hello\n", 6), 6);
  };
  const RunResult outcome = Run(conditions);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(Read("out"), "got hello\n");
}

TEST_F(FaultTest, ACtrlCOfTheTerminalEndsCommandAndProgram) {
  Write("slow", kSlowTool, fs::perms(0755));
  Write("Makefile", "out:\n\t@./slow out\n\t@echo never > never\n");
  Conditions conditions;
  conditions.args = {"-r"};
  conditions.on_terminal = true;
  conditions.while_running = [&](const Running& running) {
    ASSERT_TRUE(AwaitFile("half"));
    ASSERT_EQ(write(running.terminal, "\x03", 1), 1);
  };
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r"};
  conditions.while_running = [&](const Running& running) {
    ASSERT_TRUE(AwaitFile("half"));
    kill(-running.pid, SIGINT);
  };
  const RunResult outcome = Run(conditions);
  EXPECT_EQ(outcome.signal, SIGINT);
  EXPECT_EQ(outcome.out, "./slow\n");
  EXPECT_EQ(Read("out"), "old\n");
}

TEST_F(FaultTest, AnInterruptRemovesTheResponseFileInUse) {
  Write("slow", kSlowTool, fs::perms(0755));
  const std::string args(200, 'a');
  Write("Makefile", ".RESPONSE:\n\t./slow\nout:\n\t./slow out " + args + "\n");
  Conditions conditions;
  conditions.args = {"-r", "out"};
  conditions.while_running = [&](const Running& running) {
    ASSERT_TRUE(AwaitFile("half"));
    EXPECT_TRUE(Exists("VANTO.$$$"));
    kill(-running.pid, SIGINT);
  };
  const RunResult outcome = Run(conditions);
  EXPECT_EQ(outcome.signal, SIGINT);
  EXPECT_FALSE(Exists("VANTO.$$$"));
}

// Signal settings inherited from whoever started the program.
TEST_F(FaultTest, AnIgnoredChildSignalDoesNotBreakTheWaitForCommands) {
  Write("Makefile", "all:\n\ttrue\n\techo done\n");
  Conditions conditions;
  conditions.args = {"-r"};
  conditions.ignore_sigchld = true;
  const RunResult outcome = Run(conditions);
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
    Conditions conditions;
    conditions.args = {"-r", "-n", "-f", c.makefile};
    if (std::string(c.makefile) == "command") conditions.args = {"-r", "-f", c.makefile};
    conditions.stdout_closed_pipe = c.closed_pipe;
    conditions.stdout_full = !c.closed_pipe;
    const RunResult outcome = Run(conditions);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "make: Can't write standard output (" + std::string(c.reason) + ")\n");
  }
}

TEST_F(FaultTest, CommandsStartWithTheDefaultPipeSignal) {
  // The program ignores SIGPIPE for itself; a command writing to a reader
  // that has gone must still end by it, as it would when started by a shell.
  Write("Makefile", "all:\n\tsh -c 'yes | head -1'\n\t@echo done\n");
  Conditions conditions;
  conditions.args = {"-r"};
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r", "-n"};
  conditions.env = {"ASAN_OPTIONS=detect_leaks=0"};  // the leak check needs a thread
  conditions.as_unprivileged = true;
  conditions.max_processes = 1;
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r", "-f", "i0.mk"};
  conditions.max_open_files = 16;
  const RunResult outcome = Run(conditions);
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
    Conditions conditions;
    conditions.args = {"-r"};
    conditions.as_unprivileged = true;
    const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r"};
  conditions.max_memory = rlim_t{50000} << 10;
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r"};
  conditions.max_memory = rlim_t{70000} << 10;
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  for (size_t length = dir_.string().size(); length <= PATH_MAX;) {
    const std::string level = std::string(200, 'd') + std::to_string(conditions.cwd.size());
    ASSERT_EQ(mkdirat(folder, level.c_str(), 0755), 0);
    const int below = openat(folder, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(folder);
    folder = below;
    ASSERT_GE(folder, 0);
    conditions.cwd.push_back(level);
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
  conditions.args = {"-r"};
  const RunResult first = Run(conditions);
  EXPECT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(first.out,
            "./tool out\nmake -f sub.mk\necho nested > sub.stamp\ncd sub\ntouch inside\ncd ..\n"
            "echo done\ndone\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(ReadAt(folder, "out"), "made\n");
  EXPECT_EQ(ReadAt(folder, "sub.stamp"), "nested\n");
  EXPECT_EQ(ReadAt(folder, "sub/inside"), "");
  // The stamps tell that out is up to date.
  conditions.args = {"-r", "out"};
  const RunResult second = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r", "-t"};
  conditions.as_unprivileged = true;
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r", "-k"};
  conditions.max_file_size = 64;
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r", "-n"};
  conditions.max_file_size = 512;
  conditions.stdout_to_file = true;
  const RunResult outcome = Run(conditions);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err.rfind("make: Can't write standard output (", 0), 0u) << outcome.err;
}

TEST_F(FaultTest, CommandsStartWithTheDefaultFileSizeSignal) {
  // A command writing past the limit ends by SIGXFSZ, as it would when a
  // shell started it.
  Write("Makefile", "all:\n\t-sh -c 'head -c 4096 /dev/zero > big; echo $$? > code'\n");
  Conditions conditions;
  conditions.args = {"-r"};
  conditions.max_file_size = 512;
  const RunResult outcome = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r", "-f", "one.mak"};
  RunResult second;
  conditions.while_running = [&](const Running&) {
    Conditions other;
    other.args = {"-r", "-f", "two.mak"};
    second = Run(other);
  };
  const RunResult first = Run(conditions);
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
  Conditions conditions;
  conditions.args = {"-r", "-i"};
  const RunResult outcome = Run(conditions);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  EXPECT_EQ(Read("precious"), "keep\n");
  EXPECT_TRUE(fs::is_symlink(dir_ / "VANTO.$$$"));
  EXPECT_FALSE(Exists("VANTO1.$$$"));
}

}  // namespace
