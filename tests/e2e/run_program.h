// Starting the program under test for one end-to-end case, and what the
// system around it gives the case: the environment it starts from, the way
// it names paths of the build. One implementation per system
// (run_program-posix.cc, run_program-win32.cc).
#pragma once

#include <chrono>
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

struct RunResult {
  std::string out;  // standard output, lines ended by "\n"
  std::string err;  // standard error, likewise
  int status = -1;
  bool timed_out = false;
  std::string failure;  // could not run at all, or ended abnormally
};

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

// Runs the program in cwd with the arguments and exactly the environment
// given, standard input empty; kills it and everything it started after
// timeout_seconds.
RunResult RunProgram(const std::string& program, const std::string& cwd,
                     const std::vector<std::string>& args, const Environment& env,
                     int timeout_seconds);

}  // namespace vanto_e2e
