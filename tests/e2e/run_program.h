// Starting the program under test: the one launcher of every end-to-end
// test (scenarios, parallel jobs, faults, large inputs, the manual page),
// with a time limit, and what the system around it gives a case: the
// environment it starts from, the way it names paths of the build. One
// implementation per system (run_program-posix.cc, run_program-win32.cc).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vanto_e2e {

// Orders environment names the way the system matches them: exactly on
// POSIX, without regard to letter case on Windows.
struct EnvNameLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using Environment = std::map<std::string, std::string, EnvNameLess>;

// "posix" or "windows": which cases apply (see the posix-only and
// windows-only directives of the scenario format).
const char* SystemKind();

// The environment every case starts from: a fixed search path that reaches
// the helper programs, the zone UTC, HOME at the case folder and -u0 in
// MAKEFLAGS (plus what the system's own command processor needs).
Environment BaseEnvironment(const std::string& case_dir);

// A path of the build (the program under test, the helper programs) as the
// program under test names it.
std::string NativePath(const std::string& build_path);

// The folder separator of the system's paths ("/" or "\\"), the system's
// name as the version line gives it, and the folder of the helper programs.
std::string PathSeparator();
std::string SystemName();
std::string HelperDir();

// The value a variable that a case sets gets on this system. The helper
// folder (on Windows the whole search path of the base environment) stays
// behind a PATH that a case sets, so that the helper programs are found.
std::string CaseVariable(const std::string& name, const std::string& value,
                         const Environment& base);

// Sets a file's access and modification times to the moment, to the
// finest step the system keeps; false when it cannot.
bool SetFileTimes(const std::string& path, std::chrono::system_clock::time_point when);

// How long a case may run before it counts as hung: longer on Windows,
// where a start of a program under Wine costs hundreds of milliseconds.
int RunTimeoutSeconds();

// How a run ended and what it printed.
struct RunResult {
  std::string out;  // standard output, lines ended by "\n" (on a terminal: all it showed)
  std::string err;  // standard error, likewise
  int status = -1;  // exit status; -1 when ended by a signal or not run
  int signal = 0;   // the signal that ended it (POSIX), 0 when it exited
  bool timed_out = false;  // killed, with everything it started, at the time limit
  std::string failure;     // could not be started at all
};

// The program while it runs, for a test that acts on it meanwhile.
struct Running {
  int pid = -1;       // its process (and on POSIX its process group)
  int terminal = -1;  // on_terminal only: the terminal's other end, where input is typed
};

// One start of a program: every end-to-end test starts the program under
// test through this, always with a time limit. The program gets exactly
// `env`, an empty standard input and a process group of its own (on
// Windows: a job), both ended at the time limit.
struct Launch {
  std::string program = NativePath(VANTO_BINARY);
  std::string cwd;
  std::vector<std::string> args;
  Environment env;
  int timeout_seconds = RunTimeoutSeconds();
  // Called once the program has started; its output is read afterwards.
  std::function<void(const Running&)> while_running;

  // POSIX only, for conditions a caller can leave behind (limits, signal
  // settings, the user): called in the new process just before the program
  // replaces it, after its folder, group and outputs are set; it may use
  // system calls only.
  std::function<void()> in_child;
  bool stdout_reader_gone = false;  // standard output a pipe nobody reads
  bool on_terminal = false;  // leads a new terminal, which is its input and both outputs
};

RunResult RunProgram(const Launch& launch);

}  // namespace vanto_e2e
