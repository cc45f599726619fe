#include <gtest/gtest.h>

#include <tuple>

#include "fake_run_test.h"

namespace vanto {
namespace {

using Lines = std::vector<std::string>;

class StampsTest : public test::FakeRunTest {
 protected:
  // A target with enough dependencies that their stamps are read ahead.
  void SetUpWideTarget(const std::string& first_dep_command) {
    std::string makefile = "all:";
    for (int i = 0; i < 100; ++i) makefile += " dep" + std::to_string(i);
    makefile += "\n\tgen all\ndep0:\n\t" + first_dep_command + "\n";
    os.SetMakefile(makefile);
    for (int i = 1; i < 100; ++i)
      os.AddFile("dep" + std::to_string(i), test::At(2000, 6, 1, 0, 0, 0));
    os.AddFile("all", test::At(2001, 1, 1, 0, 0, 0));
    os.AddProgram("gen");
  }
};

TEST_F(StampsTest, AStampReadAheadIsReadAgainAfterACommandRan) {
  // Making dep0 rewrites dep99, whose stamp was read ahead before.
  SetUpWideTarget("gen dep99");
  os.Script("gen dep99", 0, {"dep99"});
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen dep99", "/bin/gen all"}));
}

TEST_F(StampsTest, StampsReadAheadDecideWhenNothingRan) {
  SetUpWideTarget("gen nothing");
  os.AddFile("dep0", test::At(2000, 6, 1, 0, 0, 0));
  Main({"-r"});
  EXPECT_TRUE(os.started.empty());
  os.files["dep50"].stamp = test::At(2002, 1, 1, 0, 0, 0);
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen all"}));
}

TEST_F(StampsTest, ReadAheadStampsShowAtLevelNineLikeOthers) {
  SetUpWideTarget("gen nothing");
  os.AddFile("dep0", test::At(2000, 6, 1, 0, 0, 0));
  const std::string out = Main({"-r", "-d9"});
  EXPECT_NE(out.find("File size is 0\nFile type is 1\nDatim for 'dep42' is "
                     "28C10000=20000601000000\n"),
            std::string::npos);
}

TEST_F(StampsTest, StampsReadWhileParsingGiveWayToChangesMadeSince) {
  // Every stamp is read while the makefile is read; .BEFORE then makes
  // one dependency newer than the target.
  os.read_ahead = true;
  os.SetMakefile("all: dep1 dep2\n\tgen all\n.BEFORE:\n\tgen dep2\n");
  os.AddFile("dep1", test::At(2000, 6, 1, 0, 0, 0));
  os.AddFile("dep2", test::At(2000, 6, 1, 0, 0, 0));
  os.AddFile("all", test::At(2001, 1, 1, 0, 0, 0));
  os.AddProgram("gen");
  os.Script("gen dep2", 0, {"dep2"});
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen dep2", "/bin/gen all"}));
}

TEST_F(StampsTest, StampsReadWhileParsingDecideWhenNothingRan) {
  os.read_ahead = true;
  os.SetMakefile("all: dep1\n\tgen all\n");
  os.AddFile("dep1", test::At(2000, 6, 1, 0, 0, 0));
  os.AddFile("all", test::At(2001, 1, 1, 0, 0, 0));
  os.AddProgram("gen");
  Main({"-r"});
  EXPECT_TRUE(os.started.empty());
  // The level-9 lines of a stamp read ahead are those of any reading.
  EXPECT_NE(Main({"-r", "-d9"})
                .find("File size is 0\nFile type is 1\nDatim for 'dep1' is "
                      "28C10000=20000601000000\n"),
            std::string::npos);
}

// The sources the suffix rule is tried with are read ahead for a wide
// target; making the first object rewrites the last one's source, which
// must then be read again.
TEST_F(StampsTest, SourcesReadAheadForSuffixRulesGiveWayToChangesMadeSince) {
  std::string makefile = "all:";
  for (int i = 0; i < 100; ++i) {
    const std::string obj = "o" + std::to_string(i);
    makefile += " " + obj + ".o";
    os.AddFile(obj + ".c", test::At(2000, 1, 1, 0, 0, 0));
    if (i > 0) os.AddFile(obj + ".o", test::At(2000, 6, 1, 0, 0, 0));
  }
  os.SetMakefile(makefile + "\n\tgen all\n.SUFFIXES: .o .c\n.c.o:\n\tgen $@\n");
  os.AddFile("all", test::At(2001, 1, 1, 0, 0, 0));
  os.AddProgram("gen");
  os.Script("gen o0.o", 0, {"o0.o", "o99.c"});
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen o0.o", "/bin/gen o99.o", "/bin/gen all"}));
}

// Objects made by a suffix rule, each also depending on two shared headers
// through a rule line without commands: every name is read once, with and
// without reading ahead, and at level 9 too, where every reading is shown.
// With 2,500 objects the makefile names enough files for the helper threads
// to start.
class OneReadingPerName : public test::FakeRunTest,
                          public ::testing::WithParamInterface<std::tuple<bool, const char*, int>> {
};

TEST_P(OneReadingPerName, WhileNothingRuns) {
  os.read_ahead = std::get<0>(GetParam());
  std::string makefile = "all:";
  std::string header_lines;
  for (int i = 0; i < std::get<2>(GetParam()); ++i) {
    const std::string obj = "o" + std::to_string(i);
    makefile += " " + obj + ".o";
    header_lines += obj + ".o: config.h common.h\n";
    os.AddFile(obj + ".c", test::At(2000, 1, 1, 0, 0, 0));
    os.AddFile(obj + ".o", test::At(2000, 6, 1, 0, 0, 0));
  }
  makefile += "\n\tgen all\n.SUFFIXES: .o .c\n.c.o:\n\tgen $@\n" + header_lines;
  os.SetMakefile(makefile);
  os.AddFile("config.h", test::At(2000, 1, 1, 0, 0, 0));
  os.AddFile("common.h", test::At(2000, 1, 1, 0, 0, 0));
  os.AddFile("all", test::At(2001, 1, 1, 0, 0, 0));
  os.AddProgram("gen");
  Main({"-r", std::get<1>(GetParam())});
  EXPECT_TRUE(os.started.empty());
  for (const auto& [path, count] : os.StatCounts()) EXPECT_EQ(count, 1) << path;
  EXPECT_EQ(os.StatCounts().count("o42.c"), 1u);
  EXPECT_EQ(os.StatCounts().count("common.h"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, OneReadingPerName,
                         ::testing::Combine(::testing::Bool(), ::testing::Values("-d0", "-d9"),
                                            ::testing::Values(100, 2500)));

}  // namespace
}  // namespace vanto
