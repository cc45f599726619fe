#include "makefile/macros.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "fake_run_test.h"

namespace vanto {
namespace {

class MacrosTest : public test::FakeRunTest {
 protected:
  MacrosTest() { NewRun(); }
  std::string Value(const std::string& name) {
    const Macro* m = run->macros.Enter(name);
    if (m->value.empty()) return "<none>";
    return m->value;
  }
  std::string Expand(const std::string& text) { return run->macros.Expand(text); }
};

TEST_F(MacrosTest, AssignmentForms) {
  EXPECT_TRUE(run->macros.Assign("A=1"));
  EXPECT_TRUE(run->macros.Assign("B = two words"));
  EXPECT_TRUE(run->macros.Assign("C\t=\t x"));
  EXPECT_TRUE(run->macros.Assign("X Y = 1"));
  EXPECT_TRUE(run->macros.Assign("$(Q) = lit"));
  EXPECT_TRUE(run->macros.Assign("all: x = 1"));
  EXPECT_EQ(Value("A"), "1");
  EXPECT_EQ(Value("B"), "two words");
  EXPECT_EQ(Value("C"), "x");
  EXPECT_EQ(Value("X"), "1");
  EXPECT_EQ(Value("Y"), "<none>");
  EXPECT_EQ(Value("$(Q)"), "lit");
  EXPECT_EQ(Value("all:"), "1");
}

TEST_F(MacrosTest, ConditionalAssignmentOnlyWhereThereIsNoValue) {
  os.env["FROM_ENV"] = "env";
  run->macros.NoteCommandLine({"GIVEN=/opt", "OTHER+=x"});
  for (const char* text : {"A ?= 1", "A ?= 2", "E =", "E ?= filled", "FROM_ENV ?= mine",
                           "GIVEN ?= /usr", "BIN := $(GIVEN)/bin", "A?=3"}) {
    EXPECT_TRUE(run->macros.Assign(text)) << text;
  }
  EXPECT_EQ(Value("A"), "1");
  EXPECT_EQ(Value("E"), "filled");
  EXPECT_EQ(Value("FROM_ENV"), "env");
  // The command line's value, assigned later, is seen by what is read before.
  EXPECT_EQ(Value("GIVEN"), "/opt");
  EXPECT_EQ(Value("BIN"), "/opt/bin");
}

TEST_F(MacrosTest, ImmediateAssignmentsExpandOnceAndNeverAgain) {
  for (const char* text : {"A = one", "B := $(A) $$(A)", "C ::= $(A)", "D:=$(A)", "A = two",
                           "C += $(A)", "R = $(A)", "R += $(A)"}) {
    EXPECT_TRUE(run->macros.Assign(text)) << text;
  }
  EXPECT_EQ(Value("B"), "one $(A)");
  EXPECT_EQ(Expand("$(B)"), "one $(A)");
  EXPECT_EQ(Expand("$(C)"), "onetwo");
  EXPECT_EQ(Expand("$(D)"), "one");
  // Plain assignments stay as written and expand at each use.
  EXPECT_EQ(Value("R"), "$(A)$(A)");
  EXPECT_TRUE(run->macros.Assign("B = $(A)"));
  EXPECT_EQ(Expand("$(B)"), "two");
}

TEST_F(MacrosTest, ShellAssignmentTakesTheCommandsOutputAsOneLine) {
  os.outputs["list one"] = "a\nb\r\n\nc\n";
  os.outputs["dollar"] = "$(A)\n";
  for (const char* text : {"N = one", "L != list $(N)", "D != dollar", "A = x", "E != nothing"}) {
    EXPECT_TRUE(run->macros.Assign(text)) << text;
  }
  EXPECT_EQ(Value("L"), "a b  c");
  EXPECT_EQ(Expand("$(D)"), "$(A)");
  EXPECT_EQ(Value("E"), "<none>");
  ASSERT_EQ(os.started.size(), 3u);
  EXPECT_EQ(os.started[0].command_line, "/bin/sh -c list one");
  EXPECT_EQ(os.started[0].dir, "/top");
}

// The '=' of a substitution reference belongs to the reference, so a rule
// line that holds one is no assignment.
TEST_F(MacrosTest, EqualsInsideAReferenceMakesNoAssignment) {
  const size_t before = run->state.tables.macro_count();
  EXPECT_FALSE(run->macros.Assign("prog: $(SRCS:.c=.o) ${X:a=b}"));
  EXPECT_EQ(run->state.tables.macro_count(), before);
  EXPECT_TRUE(run->macros.Assign("OBJS = $(SRCS:.c=.o)"));
  EXPECT_EQ(Value("OBJS"), "$(SRCS:.c=.o)");
  EXPECT_TRUE(run->macros.Assign("$(A:x=y)$(B:p=q)C = 1"));
  EXPECT_EQ(Value("$(A:x=y)$(B:p=q)C"), "1");
  EXPECT_TRUE(run->macros.Assign("$(A)B=$$(C=1)"));
  EXPECT_EQ(Value("$(A)B"), "$$(C=1)");
  // After a dollar sign, a bracket opens no reference.
  EXPECT_TRUE(run->macros.Assign("D$$(x=y)"));
  EXPECT_EQ(Value("D$$(x"), "y)");
  // A reference left open leaves the '=' after it to the assignment.
  EXPECT_TRUE(run->macros.Assign("E$(F = g"));
  EXPECT_EQ(Value("E$(F"), "g");
}

TEST_F(MacrosTest, TextWithoutEqualsIsNoAssignment) {
  const size_t before = run->state.tables.macro_count();
  EXPECT_FALSE(run->macros.Assign("all: x"));
  EXPECT_EQ(run->state.tables.macro_count(), before);
}

TEST_F(MacrosTest, TrailingWhiteSpaceBelongsToTheValue) {
  run->macros.Assign("X = a ");
  EXPECT_EQ(Value("X"), "a ");
  run->macros.Assign("X += b");
  EXPECT_EQ(Value("X"), "a b");
}

TEST_F(MacrosTest, AppendAddsNoSeparator) {
  run->macros.Assign("X = a");
  run->macros.Assign("X += b");
  EXPECT_EQ(Value("X"), "ab");
  run->macros.Assign("X+=c");
  EXPECT_EQ(Value("X"), "abc");
  run->macros.Assign("NEW += v");
  EXPECT_EQ(Value("NEW"), "v");
}

TEST_F(MacrosTest, EmptyValueIsNone) {
  run->macros.Assign("X = a");
  run->macros.Assign("X =");
  EXPECT_EQ(Value("X"), "<none>");
  EXPECT_EQ(Expand("[$(X)]"), "[]");
}

TEST_F(MacrosTest, ReferenceForms) {
  run->macros.Assign("NAME = v");
  run->macros.Assign("N = one");
  run->macros.Assign("$ = dollar");
  EXPECT_EQ(Expand("$(NAME) ${NAME} $N"), "v v one");
  EXPECT_EQ(Expand("a$$b"), "adollarb");
  EXPECT_EQ(Expand("$(UNDEFINED)${UNDEFINED}$U."), ".");
  EXPECT_EQ(Expand(""), "");
  EXPECT_EQ(Expand("plain text"), "plain text");
}

TEST_F(MacrosTest, DoubleDollarWithoutItsMacroIsADollar) {
  EXPECT_EQ(Expand("a$$b"), "a$b");
  EXPECT_EQ(Expand("for f in x; do echo $$f; done"), "for f in x; do echo $f; done");
  EXPECT_EQ(Expand("$$$$ $$(X) $$"), "$$ $(X) $");
  // A value holding "$$" gives one '$' at each use.
  run->macros.Assign("V = $$HOME");
  EXPECT_EQ(Expand("$(V)"), "$HOME");
  // The bracketed forms still name the macro '$'.
  EXPECT_EQ(Expand("[$($)${$}]"), "[]");
}

TEST_F(MacrosTest, DoubleDollarFromTheEnvironmentKeepsItsValue) {
  os.env["$"] = "env";
  EXPECT_EQ(Expand("a$$b"), "aenvb");
}

struct SubstitutionCase {
  const char* text;
  const char* expected;
};

class SubstitutionTest : public MacrosTest,
                         public ::testing::WithParamInterface<SubstitutionCase> {};

TEST_P(SubstitutionTest, Expands) {
  run->macros.Assign("SRCS = main.c  util.c\tx.h lib/a.c ");
  run->macros.Assign("INDIRECT = $(SRCS)");
  run->macros.Assign("ONE = b");
  EXPECT_EQ(Expand(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, SubstitutionTest,
    ::testing::Values(
        // Each word that ends in `from` gets `to` instead; blanks stay.
        SubstitutionCase{"$(SRCS:.c=.o)", "main.o  util.o\tx.h lib/a.o "},
        SubstitutionCase{"${SRCS:.c=.o}", "main.o  util.o\tx.h lib/a.o "},
        SubstitutionCase{"$(SRCS:.c=)", "main  util\tx.h lib/a "},
        SubstitutionCase{"$(SRCS:=.bak)", "main.c.bak  util.c.bak\tx.h.bak lib/a.c.bak "},
        SubstitutionCase{"$(SRCS:c.c=)", "main.c  util.c\tx.h lib/a.c "},
        // The value is expanded first.
        SubstitutionCase{"$(INDIRECT:.h=.hpp)", "main.c  util.c\tx.hpp lib/a.c "},
        // A '%' in `from` matches the rest of the word.
        SubstitutionCase{"$(SRCS:%.c=obj/%.o)", "obj/main.o  obj/util.o\tx.h obj/lib/a.o "},
        SubstitutionCase{"$(SRCS:lib/%=%)", "main.c  util.c\tx.h a.c "},
        SubstitutionCase{"$(SRCS:%.c=all)", "all  all\tx.h all "},
        // Only the first ':' and the first '=' after it count.
        SubstitutionCase{"$(ONE:b=c=d)", "c=d"}, SubstitutionCase{"$(ONE:x:b=y)", "b"},
        // An empty or undefined macro gives nothing; without '=' it is a name.
        SubstitutionCase{"[$(NONE:.c=.o)]", "[]"}, SubstitutionCase{"[$(SRCS:.c)]", "[]"},
        SubstitutionCase{"$(ONE:b=$)", "$"}));

TEST_F(MacrosTest, AMacroWithTheWholeNameWinsOverTheSubstitution) {
  run->macros.Assign("X = a.c");
  run->macros.Set("X:.c=.o", "literal");
  EXPECT_EQ(Expand("$(X:.c=.o) ${X:.c=.o}"), "literal literal");
}

TEST_F(MacrosTest, TrailingDollarIsDropped) { EXPECT_EQ(Expand("cost$"), "cost"); }

TEST_F(MacrosTest, BracketedNamesDoNotNest) {
  run->macros.Assign("A$(B = inner");
  EXPECT_EQ(Expand("$(A$(B))"), "inner)");
  // The closing bracket must be of the same kind.
  run->macros.Set("X} more ${Y", "odd");
  EXPECT_EQ(Expand("$(X} more ${Y)"), "odd");
}

TEST_F(MacrosTest, ValuesExpandAtEachUse) {
  run->macros.Assign("Y = $(Z)");
  run->macros.Assign("Z = 1");
  EXPECT_EQ(Expand("$(Y)"), "1");
  run->macros.Assign("Z = 2");
  EXPECT_EQ(Expand("$(Y)"), "2");
  EXPECT_EQ(Value("Y"), "$(Z)");
}

TEST_F(MacrosTest, SameMacroTwiceInOneTextIsNoRecursion) {
  run->macros.Assign("A = $(B)$(B)");
  run->macros.Assign("B = $(C)x");
  run->macros.Assign("C = c");
  EXPECT_EQ(Expand("$(A)-$(A)"), "cxcx-cxcx");
}

TEST_F(MacrosTest, LongValuesExpandWhole) {
  const std::string big(10000, 'v');
  run->macros.Assign("BIG = " + big);
  run->macros.Assign("TWICE = $(BIG)$(BIG)");
  EXPECT_EQ(Expand("<$(TWICE)>"), "<" + big + big + ">");
}

TEST_F(MacrosTest, EnvironmentGivesFirstValueAndTakesAssignments) {
  os.env["FOO"] = "bar";
  EXPECT_EQ(Expand("$(FOO)"), "bar");
  run->macros.Assign("FOO = baz");
  EXPECT_EQ(Expand("$(FOO)"), "baz");
  EXPECT_EQ(os.env["FOO"], "baz");
  // An empty value removes the variable.
  run->macros.Assign("FOO =");
  EXPECT_EQ(os.env.count("FOO"), 0u);
}

TEST_F(MacrosTest, MacroNotFromEnvironmentIsNeverExported) {
  run->macros.Assign("LOCAL = 1");
  EXPECT_EQ(os.env.count("LOCAL"), 0u);
  // Appearing in the environment later does not make it an environment macro.
  os.env["LOCAL"] = "env";
  run->macros.Assign("LOCAL = 2");
  EXPECT_EQ(os.env["LOCAL"], "env");
  EXPECT_EQ(Expand("$(LOCAL)"), "2");
}

TEST_F(MacrosTest, AppendToEnvironmentMacroStartsFromItsValue) {
  os.env["CFLAGS"] = "-O ";
  run->macros.Assign("CFLAGS += -g");
  run->macros.Assign("CFLAGS += -c");
  EXPECT_EQ(Value("CFLAGS"), "-O -g-c");
  // The variable follows once anything may look at the environment.
  run->macros.ExportPending();
  EXPECT_EQ(os.env["CFLAGS"], "-O -g-c");
}

// Appends are exported late, but never out of order with the other changes
// to the environment, and before any new name is read from it.
TEST_F(MacrosTest, PendingAppendsReachTheEnvironmentBeforeItIsUsed) {
  os.env["A"] = "a";
  os.env["B"] = "b";
  run->macros.Assign("A += 1");
  run->macros.Assign("B = 2");
  EXPECT_EQ(os.env["A"], "a1");
  run->macros.Assign("A += 3");
  Expand("$(NEWNAME)");
  EXPECT_EQ(os.env["A"], "a13");
  run->macros.Assign("A += 4");
  // A command list sees the final value.
  Command* const command = run->state.tables.NewCommand("true", 0);
  (void)run->runner.Build(std::span(&command, 1));
  EXPECT_EQ(os.env["A"], "a134");
}

TEST_F(MacrosTest, AppendsFromTheMakefileAndCommandLineAreExportedBeforeTheBuild) {
  os.env["FOO"] = "bar";
  os.SetMakefile("FOO += 1\nFOO += 2\nall:\n\t@echo\n");
  Main({"FOO+=3"});
  EXPECT_EQ(os.env["FOO"], "bar123");
}

TEST_F(MacrosTest, UnderMinusEEnvironmentWins) {
  process.settings.assign_overrides_env = false;
  os.env["FOO"] = "bar";
  run->macros.Assign("FOO = baz");
  run->macros.Assign("FOO += more");
  run->macros.Set("FOO", "set");
  EXPECT_EQ(Expand("$(FOO)"), "bar");
  EXPECT_EQ(os.env["FOO"], "bar");
  // Macros that did not come from the environment are assigned as usual.
  run->macros.Assign("OTHER = 1");
  EXPECT_EQ(Value("OTHER"), "1");
}

TEST_F(MacrosTest, ExportIsTracedFromLevelOne) {
  os.env["FOO"] = "bar";
  process.settings.debug_level = 1;
  ::testing::internal::CaptureStdout();
  run->macros.Assign("FOO = baz");
  run->macros.Assign("FOO =");
  run->macros.Assign("LOCAL = x");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "*** set FOO=baz\n*** set FOO=\n");
}

TEST_F(MacrosTest, EachTracedAppendIsExportedAtOnce) {
  os.env["FOO"] = "bar";
  process.settings.debug_level = 1;
  ::testing::internal::CaptureStdout();
  run->macros.Assign("FOO += 1");
  run->macros.Assign("FOO += 2");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "*** set FOO=bar1\n*** set FOO=bar12\n");
}

}  // namespace
}  // namespace vanto
