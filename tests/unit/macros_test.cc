#include "makefile/macros.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"

namespace vanto {
namespace {

class MacrosTest : public test::FakeRunTest {
 protected:
  MacrosTest() { NewRun(); }
  std::string Value(const std::string& name) {
    const Macro* m = EnterMacro(*run, name);
    if (!m->value) return "<none>";
    return *m->value;
  }
  std::string Expand(const std::string& text) { return ExpandMacros(*run, text); }
};

TEST_F(MacrosTest, AssignmentForms) {
  EXPECT_TRUE(AssignMacro(*run, "A=1"));
  EXPECT_TRUE(AssignMacro(*run, "B = two words"));
  EXPECT_TRUE(AssignMacro(*run, "C\t=\t x"));
  EXPECT_TRUE(AssignMacro(*run, "X Y = 1"));
  EXPECT_TRUE(AssignMacro(*run, "$(Q) = lit"));
  EXPECT_TRUE(AssignMacro(*run, "all: x = 1"));
  EXPECT_EQ(Value("A"), "1");
  EXPECT_EQ(Value("B"), "two words");
  EXPECT_EQ(Value("C"), "x");
  EXPECT_EQ(Value("X"), "1");
  EXPECT_EQ(Value("Y"), "<none>");
  EXPECT_EQ(Value("$(Q)"), "lit");
  EXPECT_EQ(Value("all:"), "1");
}

TEST_F(MacrosTest, TextWithoutEqualsIsNoAssignment) {
  const size_t before = run->tables.macro_count();
  EXPECT_FALSE(AssignMacro(*run, "all: x"));
  EXPECT_EQ(run->tables.macro_count(), before);
}

TEST_F(MacrosTest, TrailingWhiteSpaceBelongsToTheValue) {
  AssignMacro(*run, "X = a ");
  EXPECT_EQ(Value("X"), "a ");
  AssignMacro(*run, "X += b");
  EXPECT_EQ(Value("X"), "a b");
}

TEST_F(MacrosTest, AppendAddsNoSeparator) {
  AssignMacro(*run, "X = a");
  AssignMacro(*run, "X += b");
  EXPECT_EQ(Value("X"), "ab");
  AssignMacro(*run, "X+=c");
  EXPECT_EQ(Value("X"), "abc");
  AssignMacro(*run, "NEW += v");
  EXPECT_EQ(Value("NEW"), "v");
}

TEST_F(MacrosTest, EmptyValueIsNone) {
  AssignMacro(*run, "X = a");
  AssignMacro(*run, "X =");
  EXPECT_EQ(Value("X"), "<none>");
  EXPECT_EQ(Expand("[$(X)]"), "[]");
}

TEST_F(MacrosTest, ReferenceForms) {
  AssignMacro(*run, "NAME = v");
  AssignMacro(*run, "N = one");
  AssignMacro(*run, "$ = dollar");
  EXPECT_EQ(Expand("$(NAME) ${NAME} $N"), "v v one");
  EXPECT_EQ(Expand("a$$b"), "adollarb");
  EXPECT_EQ(Expand("$(UNDEFINED)${UNDEFINED}$U."), ".");
  EXPECT_EQ(Expand(""), "");
  EXPECT_EQ(Expand("plain text"), "plain text");
}

TEST_F(MacrosTest, DoubleDollarWithoutItsMacroIsEmpty) { EXPECT_EQ(Expand("a$$b"), "ab"); }

TEST_F(MacrosTest, TrailingDollarIsDropped) { EXPECT_EQ(Expand("cost$"), "cost"); }

TEST_F(MacrosTest, BracketedNamesDoNotNest) {
  AssignMacro(*run, "A$(B = inner");
  EXPECT_EQ(Expand("$(A$(B))"), "inner)");
  // The closing bracket must be of the same kind.
  SetMacro(*run, "X} more ${Y", "odd");
  EXPECT_EQ(Expand("$(X} more ${Y)"), "odd");
}

TEST_F(MacrosTest, ValuesExpandAtEachUse) {
  AssignMacro(*run, "Y = $(Z)");
  AssignMacro(*run, "Z = 1");
  EXPECT_EQ(Expand("$(Y)"), "1");
  AssignMacro(*run, "Z = 2");
  EXPECT_EQ(Expand("$(Y)"), "2");
  EXPECT_EQ(Value("Y"), "$(Z)");
}

TEST_F(MacrosTest, SameMacroTwiceInOneTextIsNoRecursion) {
  AssignMacro(*run, "A = $(B)$(B)");
  AssignMacro(*run, "B = $(C)x");
  AssignMacro(*run, "C = c");
  EXPECT_EQ(Expand("$(A)-$(A)"), "cxcx-cxcx");
}

TEST_F(MacrosTest, LongValuesExpandWhole) {
  const std::string big(10000, 'v');
  AssignMacro(*run, "BIG = " + big);
  AssignMacro(*run, "TWICE = $(BIG)$(BIG)");
  EXPECT_EQ(Expand("<$(TWICE)>"), "<" + big + big + ">");
}

TEST_F(MacrosTest, EnvironmentGivesFirstValueAndTakesAssignments) {
  os.env["FOO"] = "bar";
  EXPECT_EQ(Expand("$(FOO)"), "bar");
  AssignMacro(*run, "FOO = baz");
  EXPECT_EQ(Expand("$(FOO)"), "baz");
  EXPECT_EQ(os.env["FOO"], "baz");
  // An empty value removes the variable.
  AssignMacro(*run, "FOO =");
  EXPECT_EQ(os.env.count("FOO"), 0u);
}

TEST_F(MacrosTest, MacroNotFromEnvironmentIsNeverExported) {
  AssignMacro(*run, "LOCAL = 1");
  EXPECT_EQ(os.env.count("LOCAL"), 0u);
  // Appearing in the environment later does not make it an environment macro.
  os.env["LOCAL"] = "env";
  AssignMacro(*run, "LOCAL = 2");
  EXPECT_EQ(os.env["LOCAL"], "env");
  EXPECT_EQ(Expand("$(LOCAL)"), "2");
}

TEST_F(MacrosTest, AppendToEnvironmentMacroStartsFromItsValue) {
  os.env["CFLAGS"] = "-O ";
  AssignMacro(*run, "CFLAGS += -g");
  EXPECT_EQ(Value("CFLAGS"), "-O -g");
  EXPECT_EQ(os.env["CFLAGS"], "-O -g");
}

TEST_F(MacrosTest, UnderMinusEEnvironmentWins) {
  process.settings.assign_overrides_env = false;
  os.env["FOO"] = "bar";
  AssignMacro(*run, "FOO = baz");
  AssignMacro(*run, "FOO += more");
  SetMacro(*run, "FOO", "set");
  EXPECT_EQ(Expand("$(FOO)"), "bar");
  EXPECT_EQ(os.env["FOO"], "bar");
  // Macros that did not come from the environment are assigned as usual.
  AssignMacro(*run, "OTHER = 1");
  EXPECT_EQ(Value("OTHER"), "1");
}

TEST_F(MacrosTest, ExportIsTracedFromLevelOne) {
  os.env["FOO"] = "bar";
  process.settings.debug_level = 1;
  ::testing::internal::CaptureStdout();
  AssignMacro(*run, "FOO = baz");
  AssignMacro(*run, "FOO =");
  AssignMacro(*run, "LOCAL = x");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "*** set FOO=baz\n*** set FOO=\n");
}

using MacrosDeathTest = MacrosTest;

TEST_F(MacrosDeathTest, BadlyFormedMacro) {
  for (const char* text : {"= b", "+= b", "=", "+=x"}) {
    EXPECT_EXIT(
        {
          test::ForwardStdoutOnExit();
          AssignMacro(*run, text);
        },
        ::testing::ExitedWithCode(1), "^Make: Badly formed macro\n$")
        << text;
  }
}

TEST_F(MacrosDeathTest, ImproperMacroShowsTheExpansionSoFar) {
  AssignMacro(*run, "A = alpha");
  EXPECT_EXIT(
      {
        test::ForwardStdoutOnExit();
        Expand("x $(A) y $(X} more");
      },
      ::testing::ExitedWithCode(1), "^Make: Improper macro.\nx alpha y \n$");
}

TEST_F(MacrosDeathTest, SelfReferenceIsReported) {
  AssignMacro(*run, "X = $(X) b");
  EXPECT_EXIT(
      {
        test::ForwardStdoutOnExit();
        Expand("$(X)");
      },
      ::testing::ExitedWithCode(1), "^Make: Recursive macro: X\n$");
}

TEST_F(MacrosDeathTest, MutualReferenceIsReported) {
  AssignMacro(*run, "P = a$(Q)");
  AssignMacro(*run, "Q = b$(P)");
  EXPECT_EXIT(
      {
        test::ForwardStdoutOnExit();
        Expand("$(P)");
      },
      ::testing::ExitedWithCode(1), "^Make: Recursive macro: P\n$");
}

TEST_F(MacrosDeathTest, EnvironmentThatCannotTakeTheValue) {
  os.env["FOO"] = "bar";
  os.set_env_fails = true;
  EXPECT_EXIT(
      {
        test::ForwardStdoutOnExit();
        AssignMacro(*run, "FOO = baz");
      },
      ::testing::ExitedWithCode(1), "^Make: \\*\\*\\* Environment allocation error.\n$");
}

}  // namespace
}  // namespace vanto
