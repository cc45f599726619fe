// Scenario files for the end-to-end tests: the data model and the reader.
// The format is described in tests/e2e/README.md.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vanto_e2e {

struct FileSetup {
  std::string path;
  std::string contents;  // placeholders of the setup kind still in it
  bool executable = false;
};

struct StampSetup {
  std::string path;
  std::string when;  // "YYYY-MM-DD HH:MM:SS", "now", "+N" or "-N" seconds from now
};

// One environment change: a value sets the variable, none removes it.
struct EnvChange {
  std::string name;
  std::optional<std::string> value;
};

enum class CheckKind { kExists, kAbsent, kContent, kMtime, kMtimeAfter, kMtimeBefore };

struct Check {
  CheckKind kind = CheckKind::kExists;
  std::string path;
  std::string text;  // contents for kContent, a time for the mtime kinds
  int line = 0;
};

struct Case {
  std::string file;       // scenario file name, e.g. "update.txt"
  std::string name;       // as written after "=== case:"
  std::string test_name;  // sanitized, unique within the whole run
  int line = 0;           // line of the case header
  std::string parse_error;

  std::vector<std::string> dirs;
  std::vector<FileSetup> files;
  std::vector<StampSetup> stamps;
  std::vector<EnvChange> env;
  std::string only_on;      // "posix" or "windows": the case runs only there
  std::string only_reason;  // why
  std::string cwd;  // relative to the case folder; empty means the folder itself
  bool has_run = false;
  std::vector<std::string> args;  // unsplit words are split by SplitArgs at run time
  std::string args_text;
  std::optional<std::vector<std::string>> expected_stdout;
  std::optional<std::vector<std::string>> expected_stderr;
  std::optional<int> expected_status;
  std::vector<Check> checks;
};

// Reads one scenario file for a system ("posix" or "windows": which of the
// system-only directives apply). Problems are recorded in the cases'
// parse_error (or in a single case named after the file) so that they show
// as failures.
std::vector<Case> ReadScenarioFile(const std::string& path, const std::string& display_name,
                                   const std::string& system);

// Reads every *.txt file of a folder, sorted by name, and gives each case a
// unique test name.
std::vector<Case> ReadScenarioDir(const std::string& dir, const std::string& system);

// Splits an argument text like a simple shell: white space separates words,
// single and double quotes group and are removed.
std::vector<std::string> SplitArgs(const std::string& text, std::string* error);

// Replaces the setup placeholders {{DIR}}, {{VANTO}}, {{BINDIR}}, {{SP}},
// {{TAB}} and a trailing {{EOL}}.
std::string ExpandSetup(const std::string& text, const std::string& dir, const std::string& vanto);

// Compares an output text with expected lines. Expected lines may hold the
// setup placeholders, {{ANY}} (any text within the line), or be exactly
// {{ANYLINES}} (any number of whole lines), or begin with {{RE}} (the rest is
// a regular expression for the whole line). Returns an empty string on a
// match, else a description of the difference.
std::string CompareOutput(const std::string& actual, const std::vector<std::string>& expected,
                          const std::string& dir, const std::string& vanto);

}  // namespace vanto_e2e
