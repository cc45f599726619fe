// Inputs too large to write out as scenarios: very deep dependency and
// macro chains, huge lines and lines full of odd bytes. The program must
// read and build them without crashing.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_folder.h"
#include "run_program.h"

namespace {

using vanto_e2e::RunResult;

// Generous for a sanitizer build on a loaded machine; a hang still ends.
constexpr int kTimeLimitSeconds = 600;

class LargeInputTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) { folder_.Write(name, text); }

  RunResult Run(const std::vector<std::string>& args) {
    vanto_e2e::Launch launch;
    launch.cwd = dir_.string();
    launch.args = args;
    launch.env = vanto_e2e::BaseEnvironment(dir_.string());
    launch.timeout_seconds = kTimeLimitSeconds;
    return vanto_e2e::RunProgram(launch);
  }

  // Runs and expects the run to end normally; returns its output.
  std::string RunOk(const std::vector<std::string>& args) {
    const RunResult outcome = Run(args);
    EXPECT_FALSE(outcome.timed_out);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out;
  }

  vanto_e2e::CaseFolder folder_;
  const std::filesystem::path& dir_ = folder_.path();
};

constexpr int kDepth = 100000;

TEST_F(LargeInputTest, DependencyChainOfHundredThousandLevels) {
  // t0: t1, t1: t2, ... and only the last name exists, so every level is
  // made through its dependencies and none of them runs anything.
  std::string makefile;
  for (int i = 0; i < kDepth; ++i) {
    makefile += "t" + std::to_string(i) + ": t" + std::to_string(i + 1) + "\n";
  }
  Write("Makefile", makefile);
  Write("t" + std::to_string(kDepth), "");
  EXPECT_EQ(RunOk({"-r"}), "");
}

TEST_F(LargeInputTest, DeepChainWithCommandsUnderNoExecute) {
  std::string makefile;
  for (int i = 0; i < kDepth; ++i) {
    makefile += "t" + std::to_string(i) + ": t" + std::to_string(i + 1) + "\n\tbuild " +
                std::to_string(i) + "\n";
  }
  Write("Makefile", makefile);
  Write("t" + std::to_string(kDepth), "");
  const std::string out = RunOk({"-r", "-n"});
  // The deepest target is built first, the first target last.
  ASSERT_GT(out.size(), 20u);
  EXPECT_EQ(out.substr(0, 12), "build 99999\n");
  EXPECT_EQ(out.substr(out.size() - 8), "build 0\n");
}

TEST_F(LargeInputTest, MacroChainOfHundredThousandLevels) {
  std::string makefile;
  for (int i = 0; i < kDepth; ++i) {
    makefile += "M" + std::to_string(i) + " = $(M" + std::to_string(i + 1) + ")\n";
  }
  makefile += "M" + std::to_string(kDepth) + " = end\nall:\n\tshow $(M0)\n";
  Write("Makefile", makefile);
  EXPECT_EQ(RunOk({"-r", "-n"}), "show end\n");
}

TEST_F(LargeInputTest, HugeLinesAndOddBytes) {
  const std::string huge(10 * 1024 * 1024, 'x');
  std::string makefile = "# " + huge + "\n";
  makefile += "BIG = " + huge + "\n";
  makefile += std::string("NUL = a\0b", 9) + "\n";
  makefile += "BAD = \xff\xfe\xc3\x28 \x80\n";
  for (int i = 0; i < kDepth; ++i) makefile += "V" + std::to_string(i) + " = " + "\x01\x7f\n";
  makefile += "all:\n\tshow \xc3\x28 done\n";
  Write("Makefile", makefile);
  EXPECT_EQ(RunOk({"-r", "-n"}),
            "Make: warning: Makefile line 3 holds a NUL byte; the rest of the line is ignored\n"
            "show \xc3\x28 done\n");
}

TEST_F(LargeInputTest, StampsReadWhileParsingGiveWayToLaterChanges) {
  // Enough names that their stamps may be read while the makefile is
  // read (how many is up to the other thread); .BEFORE then makes the first
  // dependency newer than the target, whatever was read before.
  std::string makefile = ".BEFORE:\n\ttouch dep0\nall:";
  for (int i = 0; i < 300; ++i) makefile += " dep" + std::to_string(i);
  makefile += "\n\techo rebuilt\n";
  Write("Makefile", makefile);
  for (int i = 0; i < 300; ++i) Write("dep" + std::to_string(i), "");
  Write("all", "");
  const auto set_time = [this](const std::string& name, time_t when) {
    ASSERT_TRUE(vanto_e2e::SetFileTimes((dir_ / name).string(),
                                        std::chrono::system_clock::from_time_t(when)));
  };
  for (int i = 0; i < 300; ++i) set_time("dep" + std::to_string(i), 946684800);  // 2000-01-01
  set_time("all", 978307200);                                                    // 2001-01-01
  EXPECT_EQ(RunOk({"-r"}), "touch dep0\necho rebuilt\nrebuilt\n");
}

TEST_F(LargeInputTest, CycleFarDownIsReported) {
  std::string makefile;
  for (int i = 0; i < 1000; ++i) {
    makefile += "t" + std::to_string(i) + ": t" + std::to_string(i + 1) + "\n";
  }
  makefile += "t1000: t998\n";
  Write("Makefile", makefile);
  const RunResult outcome = Run({"-r"});
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Make: Circular dependency: t998 -> t999 -> t1000 -> t998\n");
}

}  // namespace
