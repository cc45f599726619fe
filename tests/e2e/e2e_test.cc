// End-to-end tests: every case of every scenario file under
// VANTO_SCENARIO_DIR runs the built program once in a fresh temporary folder
// and compares its standard output, standard error, exit status and the files
// it leaves behind. The scenario format is described in tests/e2e/README.md.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "case_folder.h"
#include "run_program.h"
#include "scenario.h"

namespace vanto_e2e {

// Keeps the test log short: a case is shown by its place, not its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.file << ":" << c.line << " " << c.name; }

namespace {

// Reads the scenario folder once, on the first call, and keeps the cases in a static, so the
// returned reference stays good for the whole run. The list is never empty: when nothing was read,
// one placeholder case takes its place, because an empty list would generate no Run test to carry
// the message.
const std::vector<Case>& AllCases() {
  static const std::vector<Case> cases = [] {
    auto c = ReadScenarioDir(VANTO_SCENARIO_DIR, SystemKind());
    if (c.empty()) {
      Case none;
      none.file = "none";
      none.name = "no scenarios";
      none.test_name = "no_scenarios";
      // Run asserts that parse_error is empty before anything else, so the placeholder fails there
      // and shows the folder that was searched.
      none.parse_error = std::string("no scenario files in ") + VANTO_SCENARIO_DIR;
      c.push_back(none);
    }
    return c;
  }();
  return cases;
}

namespace fs = std::filesystem;
using std::chrono::system_clock;

// Parses a time of the scenario format. Calendar times are read as UTC, the
// zone the program runs in.
bool ParseTime(const std::string& text, system_clock::time_point now,
               system_clock::time_point* out) {
  if (text == "now") {
    *out = now;
    return true;
  }
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    char* end = nullptr;
    // strtol takes the sign itself, so "-3600" is one hour before now. Text left over after the
    // digits is refused, which rules out "+1.5".
    long delta = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    *out = now + std::chrono::seconds(delta);
    return true;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // All six fields must be read: "2024-01-31 08:15" yields five and is refused.
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute,
                  &second) != 6) {
    return false;
  }
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  *out = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
         std::chrono::seconds(second);
  return true;
}

// A stamp TIME, which may end in a fraction of a second ("08:15:30.25").
bool ParseStampTime(const std::string& text, system_clock::time_point now,
                    system_clock::time_point* out) {
  const size_t dot = text.rfind('.');
  std::string whole = text;
  long long nanoseconds = 0;
  // Only a time with a colon may carry a fraction. "+1.5" keeps its dot and is then refused by
  // ParseTime.
  if (dot != std::string::npos && text.find(':') != std::string::npos) {
    const std::string digits = text.substr(dot + 1);
    // The limit of nine digits also keeps the padding count below from wrapping around.
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    // Zeros on the right bring the digits to nanoseconds: "25" becomes "250000000", a quarter of a
    // second.
    nanoseconds = std::stoll(digits + std::string(9 - digits.size(), '0'));
    whole = text.substr(0, dot);
  }
  if (!ParseTime(whole, now, out)) return false;
  *out += std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanoseconds));
  return true;
}

// Gives the form ParseTime reads, in UTC, for failure messages. Rounding down rather than towards
// zero keeps the time of day between 0 and 86399 seconds also before 1970: one second before the
// epoch falls on day -1 and prints as 1969-12-31 23:59:59.
std::string FormatTime(system_clock::time_point t) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t);
  const auto days = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date(days);
  const std::chrono::hh_mm_ss<std::chrono::seconds> time(seconds - days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return buf;
}

// False only when the file cannot be opened; an empty file gives empty text and true. Binary mode
// keeps each CR, which SameText needs to see.
bool ReadWhole(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return true;
}

// A file's contents match the expected text also when its lines end with
// CR LF on a system whose text files are written that way.
bool SameText(const std::string& actual, const std::string& expected) {
  if (actual == expected || std::string(SystemKind()) != "windows") return actual == expected;
  std::string crlf;
  // Every line end is converted, so a file that mixes LF and CR LF does not match.
  for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return actual == crlf;
}

class Scenario : public ::testing::TestWithParam<Case> {
 protected:
  // Must stay declared before dir_, whose initializer reads it. Each test gets a fixture, and so a
  // folder, of its own.
  CaseFolder folder_;
  const std::string dir_ = folder_.path().string();
};

// Builds the case's folder, runs the program, then compares. ASSERT_ guards the steps that later
// ones depend on and leaves the body at once; EXPECT_ lets the remaining comparisons report as
// well.
TEST_P(Scenario, Run) {
  const Case& c = GetParam();
  SCOPED_TRACE(c.file + ":" + std::to_string(c.line) + ": " + c.name);
  // Checked before the system is, so a malformed case fails even where it would be skipped.
  ASSERT_TRUE(c.parse_error.empty()) << c.parse_error;
  const std::string system = SystemKind();
  if (!c.only_on.empty() && c.only_on != system) {
    GTEST_SKIP() << "only on " << c.only_on << " systems: " << c.only_reason;
  }

  ASSERT_FALSE(dir_.empty()) << "cannot create a folder for the case";
  const std::string vanto = NativePath(VANTO_BINARY);
  auto expand = [&](const std::string& s) { return ExpandSetup(s, dir_, vanto); };
  // Expansion comes first, since the expanded text may itself be an absolute path, which is kept.
  // A relative path is put under the folder, and an empty one stays empty.
  auto in_dir = [&](const std::string& p) {
    const fs::path e = expand(p);
    return (e.empty() || e.is_absolute() ? e : fs::path(dir_) / e).string();
  };
  // Read once, so that a stamp and a check that both say "-60" mean the same instant however long
  // the program runs.
  const auto now = system_clock::now();
  std::error_code ec;

  for (const auto& d : c.dirs) {
    // The error code only keeps this from throwing; the check below decides.
    fs::create_directories(in_dir(d), ec);
    ASSERT_TRUE(fs::is_directory(in_dir(d))) << "cannot create " << d;
  }
  for (const auto& f : c.files) {
    const fs::path path = in_dir(f.path);
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << f.path;
    out << expand(f.contents);
    // Closed here so that the text is on file before the times are set, and because Linux refuses
    // to execute a file that is still open for writing.
    out.close();
    if (f.executable) {
      fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add, ec);
    }
  }
  // Stamps follow the files because writing a file would reset its time.
  for (const auto& s : c.stamps) {
    const fs::path path = in_dir(s.path);
    system_clock::time_point when;
    ASSERT_TRUE(ParseStampTime(s.when, now, &when)) << "bad time: " << s.when;
    if (!fs::exists(path, ec)) {
      fs::create_directories(path.parent_path(), ec);
      // Makes an empty file; the stream closes at the end of this block, before the time is set.
      std::ofstream touch(path);
    }
    ASSERT_TRUE(SetFileTimes(path.string(), when)) << "cannot set the time of " << s.path;
  }

  const Environment base = BaseEnvironment(dir_);
  Environment env = base;
  for (const auto& e : c.env) {
    if (e.value) {
      // CaseVariable is given the untouched base rather than env, so what it sees does not depend
      // on the case's earlier variables.
      env[e.name] = CaseVariable(e.name, expand(*e.value), base);
    } else {
      env.erase(e.name);
    }
  }
  std::string split_error;
  // Expanded before it is split, so the splitter's rules apply to the inserted text too.
  std::vector<std::string> args = SplitArgs(expand(c.args_text), &split_error);
  ASSERT_TRUE(split_error.empty()) << split_error;

  Launch launch;
  launch.cwd = c.cwd.empty() ? dir_ : in_dir(c.cwd);
  launch.args = args;
  launch.env = env;
  const RunResult r = RunProgram(launch);
  // A failed start, a timeout and a signal are ruled out in turn before any output or status is
  // compared.
  ASSERT_TRUE(r.failure.empty()) << r.failure << "\nstdout:\n" << r.out << "stderr:\n" << r.err;
  ASSERT_FALSE(r.timed_out) << "no end after " << launch.timeout_seconds
                            << " s; killed\nstdout:\n" << r.out << "stderr:\n" << r.err;
  ASSERT_EQ(r.signal, 0) << "ended by signal " << r.signal << "\nstdout:\n" << r.out
                         << "stderr:\n" << r.err;

  // An expectation that is absent is not compared, whereas one that is present but empty demands
  // no output.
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
    const std::string path = in_dir(k.path);
    const std::string where = c.file + ":" + std::to_string(k.line) + ": " + k.path;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // present.
    const bool present = fs::exists(fs::symlink_status(path, ec));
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
        EXPECT_TRUE(SameText(text, expand(k.text)))
            << where << " has other contents\nexpected:\n" << expand(k.text) << "actual:\n" << text;
        break;
      }
      case CheckKind::kMtime:
      case CheckKind::kMtimeAfter:
      case CheckKind::kMtimeBefore: {
        system_clock::time_point want;
        ASSERT_TRUE(ParseTime(k.text, now, &want)) << where << ": bad time " << k.text;
        ASSERT_TRUE(present) << where << " should exist";
        // Both sides are cut to whole seconds, so a file time of 08:15:30.25 equals an expected
        // 08:15:30. After and before are strict on those seconds: 10.9 is not after 10.2, as both
        // become 10.
        const auto got = std::chrono::floor<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(fs::last_write_time(path, ec)));
        want = std::chrono::floor<std::chrono::seconds>(want);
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

// The test name becomes the last part of E2E/Scenario.Run/<name>; GoogleTest requires these names
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(E2E, Scenario, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& case_info) {
                           return case_info.param.test_name;
                         });

}  // namespace
}  // namespace vanto_e2e
