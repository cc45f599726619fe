// Inputs too large to write out as scenarios: very deep dependency and
// macro chains, huge lines and lines full of odd bytes. The program must
// read and build them without crashing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

struct Outcome {
  bool signaled = false;
  int status = -1;
  std::string out;
};

class LargeInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vanto-large-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  Outcome Run(const std::vector<std::string>& args) {
    const std::string out_path = (dir_ / ".stdout").string();
    std::vector<std::string> words{VANTO_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "TZ=UTC", "MAKEFLAGS=-u0"};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    Outcome outcome;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return outcome;
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.signaled = WIFSIGNALED(status);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(out_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    outcome.out = text.str();
    return outcome;
  }

  // Runs and expects the run to end normally; returns its output.
  std::string RunOk(const std::vector<std::string>& args) {
    const Outcome outcome = Run(args);
    EXPECT_FALSE(outcome.signaled);
    EXPECT_EQ(outcome.status, 0);
    return outcome.out;
  }

  std::filesystem::path dir_;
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
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0), 0);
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
  const Outcome outcome = Run({"-r"});
  EXPECT_FALSE(outcome.signaled);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "Make: Circular dependency: t998 -> t999 -> t1000 -> t998\n");
}

}  // namespace
