// Fatal errors of a whole run on the fake system: the message printed and
// the status the process ends with. Most fatal messages are pinned by the
// end-to-end scenarios; these are the ones the real system cannot show
// (an environment that refuses a value, a file that exists but cannot be
// read) and the forms the scenarios leave out.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake_run_test.h"

namespace vanto {
namespace {

struct FatalCase {
  const char* name;
  std::string makefile;
  std::string out;  // all of standard output
  void (*setup)(test::FakePlatform&) = nullptr;
};

void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.name; }

class FatalErrorTest : public test::FakeRunTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(FatalErrorTest, EndsTheProcessWithItsMessage) {
  const FatalCase& c = GetParam();
  os.AddProgram("gen");
  os.SetMakefile(c.makefile);
  if (c.setup != nullptr) c.setup(os);
  const Outcome outcome = RunToEnd({"-r"});
  EXPECT_TRUE(outcome.ended);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(os.started.empty());
}

// A conditional of another make, on the third line of the makefile.
FatalCase Conditional(const char* name, const std::string& line, const std::string& keyword) {
  return FatalCase{name, "# first\nall:\n" + line + "\n",
                   "Make: makefile line 3: " + keyword +
                       ": this makefile language has no conditionals\n"};
}

const std::string kBadlyFormed = "Make: Badly formed macro\n";

INSTANTIATE_TEST_SUITE_P(
    Table, FatalErrorTest,
    ::testing::Values(
        // Each operator without a name before it.
        FatalCase{"IfUnsetWithoutName", "?= b\nall:\n", kBadlyFormed},
        FatalCase{"ImmediateWithoutName", ":= b\nall:\n", kBadlyFormed},
        FatalCase{"DoubleColonImmediateWithoutName", "::= b\nall:\n", kBadlyFormed},
        FatalCase{"ShellWithoutName", "!= b\nall:\n", kBadlyFormed},
        // The macro named is the one met again.
        FatalCase{"MutualReference", "P = a$(Q)\nQ = b$(P)\nall:\n\t@gen $(P)\n",
                  "Make: Recursive macro: P\n"},
        FatalCase{"EnvironmentRefusesTheValue", "FOO = baz\nall:\n",
                  "Make: *** Environment allocation error.\n",
                  [](test::FakePlatform& os) {
                    os.env["FOO"] = "bar";
                    os.set_env_fails = true;
                  }},
        // An optional include passes over a file that does not exist, not
        // over one that cannot be read.
        FatalCase{"OptionalIncludeOfAnUnreadableFile", "-include locked.mak\nall:\n",
                  "Make: cannot open locked.mak (error 13)\n",
                  [](test::FakePlatform& os) {
                    os.AddFile("locked.mak", test::At(2000, 1, 1, 0, 0, 0), "t: x\n");
                    os.files["locked.mak"].readable = false;
                  }},
        Conditional("IfeqWithoutBlank", "ifeq($(A),b)", "ifeq"),
        Conditional("Ifneq", "ifneq (a,b)", "ifneq"), Conditional("Ifdef", "ifdef X", "ifdef"),
        Conditional("Ifndef", "ifndef X", "ifndef"), Conditional("Else", "else", "else"),
        Conditional("ElseIfdef", "else ifdef Y", "else"),
        Conditional("Endif", "endif", "endif"),
        Conditional("EndifWithComment", "endif  # x", "endif"),
        Conditional("DotIfdef", ".ifdef X", ".ifdef"), Conditional("DotElse", ".else", ".else"),
        Conditional("DotEndif", ".endif", ".endif")),
    [](const ::testing::TestParamInfo<FatalCase>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace vanto
