// Parallel jobs end to end: what may overlap is shown by a probe log of the
// starts and ends the commands write, never by how long a run takes.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "case_folder.h"
#include "run_program.h"

namespace {

namespace fs = std::filesystem;
using vanto_e2e::RunResult;

// A command that logs its start and end around a short sleep.
std::string Probe(const std::string& name, const char* seconds = "0.3") {
  return "@echo start " + name + " >> probe; sleep " + seconds + "; echo end " + name +
         " >> probe";
}

class ParallelTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) { folder_.Write(name, text); }
  std::string Read(const std::string& name) { return folder_.Read(name); }
  RunResult Run(const std::vector<std::string>& args) {
    vanto_e2e::Launch launch;
    launch.cwd = dir_.string();
    launch.args = args;
    launch.env = vanto_e2e::BaseEnvironment(dir_.string());
    return vanto_e2e::RunProgram(launch);
  }
  std::vector<std::string> ProbeLines() {
    std::vector<std::string> lines;
    std::istringstream in(Read("probe"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The most commands the probe log shows running at once.
  int MostAtOnce() {
    int now = 0, most = 0;
    for (const std::string& line : ProbeLines()) {
      now += line.starts_with("start ") ? 1 : -1;
      most = std::max(most, now);
    }
    return most;
  }
  // Where the probe log shows a line.
  size_t At(const std::string& line) {
    const std::vector<std::string> lines = ProbeLines();
    const auto it = std::find(lines.begin(), lines.end(), line);
    EXPECT_NE(it, lines.end()) << line;
    return static_cast<size_t>(it - lines.begin());
  }

  vanto_e2e::CaseFolder folder_;
  const fs::path& dir_ = folder_.path();
};

TEST_F(ParallelTest, EightIndependentListsRunAtMostFourAtOnce) {
  std::string makefile = "all: t1 t2 t3 t4 t5 t6 t7 t8\n";
  makefile += "t1 t2 t3 t4 t5 t6 t7 t8:\n    " + Probe("$@") + "\n";
  Write("makefile", makefile);
  const RunResult r = Run({"-r", "-j4"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ProbeLines().size(), 16u);
  EXPECT_LE(MostAtOnce(), 4);
  EXPECT_GE(MostAtOnce(), 2);
  // Without -j the same makefile runs one list at a time.
  fs::remove(dir_ / "probe");
  EXPECT_EQ(Run({"-r"}).status, 0);
  EXPECT_EQ(MostAtOnce(), 1);
}

TEST_F(ParallelTest, AListStartsOnlyWhenTheListsOfItsDependenciesHaveEnded) {
  // A diamond over a chain: top needs left and right, which both need base.
  Write("makefile",
        "top: left right\n    " + Probe("top", "0.1") + "; cat left right > top\n"
        "left right: base\n    " + Probe("$@") + "; cat base > $@; echo $@ >> $@\n"
        "base: src\n    " + Probe("base", "0.1") + "; cat src > base\n");
  Write("src", "source\n");
  const RunResult r = Run({"-r", "-j4"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_LT(At("end base"), At("start left"));
  EXPECT_LT(At("end base"), At("start right"));
  EXPECT_LT(At("end left"), At("start top"));
  EXPECT_LT(At("end right"), At("start top"));
  const std::string parallel = Read("top");
  for (const char* name : {"top", "left", "right", "base", "probe"}) fs::remove(dir_ / name);
  ASSERT_EQ(Run({"-r", "-j1"}).status, 0);
  EXPECT_EQ(Read("top"), parallel);
  EXPECT_EQ(parallel, "source\nleft\nsource\nright\n");
}

TEST_F(ParallelTest, EachListsLinesArePrintedWhole) {
  Write("makefile",
        "all: a b\n"
        "a b:\n"
        "    @echo $@ one; sleep 0.2; echo $@ two\n"
        "    @echo $@ three; sleep 0.2; echo $@ four\n");
  const RunResult r = Run({"-r", "-j2"});
  ASSERT_EQ(r.status, 0) << r.err;
  const bool a_first = r.out.find("a one") < r.out.find("b one");
  const std::string a = "a one\na two\na three\na four\n";
  const std::string b = "b one\nb two\nb three\nb four\n";
  EXPECT_EQ(r.out, a_first ? a + b : b + a);
}

TEST_F(ParallelTest, AFailureStartsNoFurtherListAndEndsWithStatusOne) {
  // fail ends at once while slow runs; late, ready only later, never starts.
  Write("makefile",
        "all: fail slow late\n"
        "fail:\n    @echo start fail >> probe; exit 3\n"
        "slow:\n    " + Probe("slow", "0.5") + "\n    @echo slow done\n"
        "late: slow\n    " + Probe("late", "0") + "\n");
  const RunResult r = Run({"-r", "-j2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("*** Error code 3"), std::string::npos) << r.out;
  // The running list finished and was printed; nothing started after.
  EXPECT_NE(r.out.find("slow done"), std::string::npos) << r.out;
  EXPECT_EQ(Read("probe").find("late"), std::string::npos);
}

TEST_F(ParallelTest, UnderKeepGoingWhatDependsOnAFailureIsNotMadeAndTheRestGoesOn) {
  Write("makefile",
        "all: prog other\n"
        "prog: bad good\n    @echo link prog\n"
        "bad:\n    @exit 2\n"
        "good:\n    @echo good\n"
        "other:\n    @echo other\n");
  const RunResult r = Run({"-r", "-k", "-j3"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("link prog"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Target prog not remade because of errors"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("good\n"), std::string::npos);
  EXPECT_NE(r.out.find("other\n"), std::string::npos);
}

TEST_F(ParallelTest, AFolderChangeAndANestedMakeRunWhenNothingElseRuns) {
  fs::create_directory(dir_ / "sub");
  Write("sub/makefile", "inner:\n    " + Probe("inner") + "\n");
  Write("makefile",
        "all: a b mover nested c\n"
        "a b c:\n    " + Probe("$@") + "\n"
        "mover:\n    @echo start mover >> probe\n    cd sub\n    cd ..\n"
        "    @echo end mover >> probe\n"
        "nested:\n    @echo start nested >> probe\n    $(MAKE) -f makefile -r inner_nothing\n"
        "    @echo end nested >> probe\n"
        "inner_nothing:\n    @echo nested run\n");
  const RunResult r = Run({"-r", "-j4"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // a and b have ended before the folder moves; c starts after the nested run.
  EXPECT_LT(At("end a"), At("start mover"));
  EXPECT_LT(At("end b"), At("start mover"));
  EXPECT_LT(At("end mover"), At("start nested"));
  EXPECT_LT(At("end nested"), At("start c"));
  EXPECT_EQ(r.out.find("Make:"), std::string::npos) << r.out;
}

TEST_F(ParallelTest, NotParallelRunsOneListAtATime) {
  Write("makefile", ".NOTPARALLEL:\nall: a b c\na b c:\n    " + Probe("$@", "0.1") + "\n");
  ASSERT_EQ(Run({"-r", "-j3"}).status, 0);
  EXPECT_EQ(MostAtOnce(), 1);
}

}  // namespace
