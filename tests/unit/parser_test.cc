/*
 * Parses small makefile texts and compares the targets, dependencies, commands, macros and
 * settings they leave behind. Most tests hand a string to ParseText through the fixture's Parse
 * and then look targets up by name in the run's tables; others go through ParseMakefile,
 * ParseDefaultRules or include lines, with files added to the fake system first. Repeated parses
 * in one run build on each other, so the order of calls matters, and a test that wants empty
 * tables again calls NewRun.
 */
#include "makefile/parser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_run_test.h"
#include "makefile/macros.h"

namespace vanto {
namespace {

using Names = std::vector<std::string>;

class ParserTest : public test::FakeRunTest {
 protected:
  ParserTest() { NewRun(); }
  void Parse(const std::string& text) { Parser().ParseText(text, 0); }
  const Target* T(const std::string& name) { return run->state.tables.LookupTarget(name); }
  Names Deps(const std::string& name) {
    Names names;
    const Target* t = T(name);
    // The marker keeps a missing target apart from one with an empty list, and makes the
    // comparison fail instead of following a null pointer.
    if (t == nullptr) return {"<no target>"};
    for (const FileNode* f : t->deps) names.push_back(f->fname);
    return names;
  }
  Names Cmds(const std::string& name) {
    Names texts;
    const Target* t = T(name);
    if (t == nullptr) return {"<no target>"};
    for (const Command* c : t->cmds) texts.push_back(c->text);
    return texts;
  }
  std::string First() { return run->state.first_target ? run->state.first_target->name() : "<none>"; }
};

TEST_F(ParserTest, TwoTargetsShareDependenciesAndCommands) {
  Parse("ab cd: c d\n\tcmd1\n\tcmd2\n");
  EXPECT_EQ(Deps("ab"), (Names{"c", "d"}));
  EXPECT_EQ(Deps("cd"), (Names{"c", "d"}));
  ASSERT_NE(T("cd"), nullptr);
  ASSERT_EQ(T("ab")->cmds.size(), 2u);
  // The lists hold pointers, so equality means that both targets refer to the same Command
  // objects, not merely to equal texts.
  EXPECT_EQ(T("ab")->cmds, T("cd")->cmds);
  EXPECT_EQ(Cmds("ab"), (Names{"cmd1", "cmd2"}));
  EXPECT_EQ(First(), "ab");
}

struct RuleCase {
  const char* line;
  Names targets;
  Names deps;  // of the first target
};

class RuleLineTest : public ParserTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleLineTest, Shape) {
  // Counting the growth of the table catches extra targets too, which looking up the expected
  // names would miss.
  const size_t before = run->state.tables.target_count();
  Parse(std::string(GetParam().line) + "\n");
  EXPECT_EQ(run->state.tables.target_count() - before, GetParam().targets.size());
  for (const std::string& t : GetParam().targets) EXPECT_NE(T(t), nullptr) << t;
  // The orphan case makes no target, so there is no first name to look up.
  if (!GetParam().targets.empty()) {
    EXPECT_EQ(Deps(GetParam().targets[0]), GetParam().deps);
  }
}

// In "a: b" the colon is kept in the name a:, which leaves no separator, and b becomes a second
// target without dependencies. In c:\out\x.exe:y.obj the first colon is the drive's and the second
// ends the target. With foo:: the first colon separates and the other is read as a dependency.
// Quotes hold 'a b' together but stay in the name.
INSTANTIATE_TEST_SUITE_P(
    Lines, RuleLineTest,
    ::testing::Values(RuleCase{"foo:bar baz", {"foo"}, {"bar", "baz"}},
                      RuleCase{"foo : bar", {"foo"}, {"bar"}},
                      RuleCase{"foo: bar", {"foo"}, {"bar"}},
                      RuleCase{"foo :bar", {"foo"}, {"bar"}},
                      RuleCase{"c:\\out\\x.exe: y.obj", {"c:\\out\\x.exe"}, {"y.obj"}},
                      RuleCase{"c:\\out\\x.exe:y.obj", {"c:\\out\\x.exe"}, {"y.obj"}},
                      // A one-character target against its colon reads as a drive.
                      RuleCase{"a: b", {"a:", "b"}, {}},
                      RuleCase{"a : b", {"a"}, {"b"}},
                      // The same holds for a later one-character word.
                      RuleCase{"a b: c", {"a", "b:", "c"}, {}},
                      RuleCase{"foo:: bar", {"foo"}, {":", "bar"}},
                      RuleCase{"clean", {"clean"}, {}},
                      RuleCase{"x y z", {"x", "y", "z"}, {}},
                      RuleCase{"'a b': c", {"'a b'"}, {"c"}},
                      RuleCase{"all: x # a comment: y", {"all"}, {"x"}},
                      RuleCase{": orphan", {}, {}}));

// Where the system has no drive letters, a colon in second place ends a
// drive only when a path separator follows it.
class RuleLineWithoutDrivesTest : public RuleLineTest {
 protected:
  // The base constructor has already called NewRun by now, so these cases rely on the flag being
  // looked at later than that.
  RuleLineWithoutDrivesTest() { os.drive_letters = false; }
};

TEST_P(RuleLineWithoutDrivesTest, Shape) {
  Parse(std::string(GetParam().line) + "\n");
  for (const std::string& t : GetParam().targets) EXPECT_NE(T(t), nullptr) << t;
  // Reads the first target without a check, so a case added for this fixture must name at least
  // one.
  EXPECT_EQ(Deps(GetParam().targets[0]), GetParam().deps);
}

// In c:/out/x: y the first colon has a slash after it and stays in the name; the second has a
// space after it and ends the target. In o:x.o no path separator follows, so o is the target.
INSTANTIATE_TEST_SUITE_P(
    Lines, RuleLineWithoutDrivesTest,
    ::testing::Values(RuleCase{"a: b", {"a"}, {"b"}}, RuleCase{"o:x.o", {"o"}, {"x.o"}},
                      RuleCase{"a b: c", {"a", "b"}, {"c"}}, RuleCase{"a:", {"a"}, {}},
                      RuleCase{"c:/out/x: y", {"c:/out/x"}, {"y"}},
                      RuleCase{"c:\\out\\x.exe:y.obj", {"c:\\out\\x.exe"}, {"y.obj"}},
                      RuleCase{"c:/out", {"c:/out"}, {}}));

TEST_F(ParserTest, CommandsAfterRuleWithoutDependencies) {
  // Spaces indent a command as well as a tab does, and the indent is not part of its text.
  Parse("clean\n\trm x\n  rm y\n");
  EXPECT_EQ(Deps("clean"), Names{});
  EXPECT_EQ(Cmds("clean"), (Names{"rm x", "rm y"}));
}

TEST_F(ParserTest, RuleLinesAddUp) {
  Parse("all: a\n\tone\nall: b\n\ttwo\n");
  EXPECT_EQ(Deps("all"), (Names{"a", "b"}));
  EXPECT_EQ(Cmds("all"), (Names{"one", "two"}));
}

// The default rules' commands give way to a makefile's; within the default
// rules, and among makefiles, commands add up.
TEST_F(ParserTest, MakefileCommandsReplaceThoseOfTheDefaultRules) {
  Parser().ParseDefaultRules(std::make_unique<test::PiecewiseInput>(
                                 ".c.o:\n\tdefault1\n.c.o:\n\tdefault2\nkept:\n\tkept1\n", 3,
                                 &os.reads_after_end),
                             "default.mak");
  EXPECT_EQ(Cmds(".c.o"), (Names{"default1", "default2"}));
  // The first makefile command for .c.o drops default1 and default2 together; mine2 then finds a
  // makefile's command there and is added after it.
  Parse(".c.o: extra.h\n.c.o:\n\tmine1\n.c.o:\n\tmine2\nkept: dep\n");
  EXPECT_EQ(Cmds(".c.o"), (Names{"mine1", "mine2"}));
  EXPECT_EQ(Deps(".c.o"), Names{});  // a dot target named without dependencies loses them
  EXPECT_EQ(Cmds("kept"), Names{"kept1"});  // a rule line without commands keeps them
  EXPECT_EQ(Deps("kept"), Names{"dep"});
  // A second parse counts as one more makefile, so mine3 joins the earlier commands instead of
  // replacing them.
  Parse(".c.o:\n\tmine3\n");
  EXPECT_EQ(Cmds(".c.o"), (Names{"mine1", "mine2", "mine3"}));
}

TEST_F(ParserTest, AssignmentLineIsNotARule) {
  // The equals sign outweighs the colon: the line becomes a macro that $(all:) reads back as 1,
  // and no target is made.
  Parse("all: x = 1\n");
  EXPECT_EQ(T("all"), nullptr);
  EXPECT_EQ(T("all:"), nullptr);
  EXPECT_EQ(run->macros.Expand("$(all:)"), "1");
}

TEST_F(ParserTest, EqualsAfterCommentDoesNotMakeAnAssignment) {
  // The comment must be cut off before the search for an equals sign, or y=1 would turn this rule
  // into an assignment.
  Parse("all: x # y=1\n");
  EXPECT_EQ(Deps("all"), (Names{"x"}));
}

TEST_F(ParserTest, RuleLinesAreExpandedWhenRead) {
  // prog takes the value OBJ has at that point, a.o; the later change to b.o does not reach it.
  Parse("OBJ = a.o\nprog: $(OBJ)\nOBJ = b.o\n");
  EXPECT_EQ(Deps("prog"), (Names{"a.o"}));
}

TEST_F(ParserTest, RuleLineExpandingToNothingAddsNothing) {
  Parse("$(EMPTY) # comment\n");
  EXPECT_EQ(run->state.tables.target_count(), 0u);
  EXPECT_EQ(First(), "<none>");
}

TEST_F(ParserTest, CommandPrefixes) {
  // Prefix characters may come in any order and each sets a bit. @ and - together give 3, and +
  // brings +-@ to 7, so + adds 4. Reading prefixes stops at the first other character, which is
  // why "@ echo" keeps its space. A line with just - still makes a command, with empty text.
  Parse("tt:\n\t@-echo hi\n\t@ echo\n\t+-@x\n\tplain # not a comment\n\t-\n");
  const Target* t = T("tt");
  ASSERT_EQ(t->cmds.size(), 5u);
  EXPECT_EQ(t->cmds[0]->flags, 3u);
  EXPECT_EQ(t->cmds[0]->text, "echo hi");
  EXPECT_EQ(t->cmds[1]->flags, static_cast<std::uint32_t>(CMD_NOECHO));
  EXPECT_EQ(t->cmds[1]->text, " echo");
  EXPECT_EQ(t->cmds[2]->flags, 7u);
  EXPECT_EQ(t->cmds[2]->text, "x");
  EXPECT_EQ(t->cmds[3]->flags, 0u);
  EXPECT_EQ(t->cmds[3]->text, "plain # not a comment");
  EXPECT_EQ(t->cmds[4]->flags, static_cast<std::uint32_t>(CMD_IGNORE));
  EXPECT_EQ(t->cmds[4]->text, "");
}

TEST_F(ParserTest, BlankAndCommentLinesDoNotEndARule) {
  // An indented line that starts with # is skipped and not taken as a command, unlike a # further
  // along in a command.
  Parse("tt: d\n\n# note\n   # indented comment\n\tcmd\n");
  EXPECT_EQ(Cmds("tt"), (Names{"cmd"}));
}

TEST_F(ParserTest, DotTargetsWithoutDependenciesAreCleared) {
  // The middle line empties the list, so .a and .b are gone before .obj and .c are added.
  Parse(".SUFFIXES: .a .b\n.SUFFIXES:\n.SUFFIXES: .obj .c\n");
  EXPECT_EQ(Deps(".SUFFIXES"), (Names{".obj", ".c"}));
  EXPECT_EQ(run->state.suffix_targ, T(".SUFFIXES"));

  // Clearing touches the dependencies; the command below the second line still goes to .DEFAULT.
  Parse(".DEFAULT: x\n.DEFAULT:\n\techo\n");
  EXPECT_EQ(Deps(".DEFAULT"), Names{});
  EXPECT_EQ(Cmds(".DEFAULT"), (Names{"echo"}));

  // Ordinary targets keep what earlier lines gave them.
  Parse("all: a\nall:\n");
  EXPECT_EQ(Deps("all"), (Names{"a"}));
}

TEST_F(ParserTest, LastSuffixLineWins) {
  // Both names fill the same role. suffix_targ points to the target named last, and the two lists
  // are not merged.
  Parse(".SUFFIXES: .c\n.EXTENSIONS: .x\n");
  EXPECT_EQ(run->state.suffix_targ, T(".EXTENSIONS"));
  EXPECT_EQ(Deps(".EXTENSIONS"), (Names{".x"}));
}

TEST_F(ParserTest, SilentAndIgnoreSetTheirSwitches) {
  // The switch is set while the line is parsed, in the settings of the process; the second parse
  // adds to what the first one set.
  Parse(".SILENT:\n");
  EXPECT_TRUE(process.settings.silent_mode);
  EXPECT_FALSE(process.settings.ignore_errors);
  Parse(".IGNORE:\n");
  EXPECT_TRUE(process.settings.ignore_errors);
}

TEST_F(ParserTest, SpecialNamesCompareExactly) {
  Parse(".silent:\n.Ignore:\n");
  EXPECT_FALSE(process.settings.silent_mode);
  EXPECT_FALSE(process.settings.ignore_errors);
}

TEST_F(ParserTest, FirstTargetSkipsDotNames) {
  // .c.obj and .SUFFIXES come earlier but begin with a dot, so all is the first target, and other
  // does not displace it.
  Parse(".c.obj:\n\tcc $<\n.SUFFIXES: .obj\nall: x\nother:\n");
  EXPECT_EQ(First(), "all");
}

TEST_F(ParserTest, IncludeReadsInPlace) {
  os.AddFile("inc.mak", test::At(2000, 1, 1, 0, 0, 0), "X = from_inc\ninner: y\n");
  // The include line is indented under a rule, yet it is carried out and not stored as a command.
  // Although inc.mak ends with a rule of its own, the next command goes to tt, so the open rule
  // has to survive the include. X is known to the lines that follow.
  Parse("tt: a\n  include inc.mak\n\tcmd after include\nuse: $(X)\n");
  EXPECT_EQ(Cmds("tt"), (Names{"cmd after include"}));
  EXPECT_EQ(Deps("inner"), (Names{"y"}));
  EXPECT_EQ(Deps("use"), (Names{"from_inc"}));
}

TEST_F(ParserTest, IncludeNamesAreExpandedAndSeveral) {
  os.AddFile("a.mak", test::At(2000, 1, 1, 0, 0, 0), "from_a: x\n");
  os.AddFile("sub/b.mak", test::At(2000, 1, 1, 0, 0, 0), "from_b: y\n");
  // A tab may follow the word include, both macro forms are expanded, and the comment is cut,
  // which leaves a.mak and sub/b.mak.
  Parse("DIR = sub\nA = a\ninclude\t$(A).mak  ${DIR}/b.mak # both\n");
  EXPECT_EQ(Deps("from_a"), (Names{"x"}));
  EXPECT_EQ(Deps("from_b"), (Names{"y"}));
  // A line whose names expand to nothing reads nothing.
  Parse("include $(NOTHING)\n");
}

TEST_F(ParserTest, OptionalIncludesPassOverMissingFiles) {
  os.AddFile("a.mak", test::At(2000, 1, 1, 0, 0, 0), "from_a: x\n");
  // A missing name does not end the line: a.mak after it is still read. Its target is also the
  // first one, as the file is read before the line for first.
  Parse("-include missing.mak a.mak\n  sinclude $(NONE) other.mak\nfirst: z\n");
  EXPECT_EQ(Deps("from_a"), (Names{"x"}));
  EXPECT_EQ(T("-include"), nullptr);
  EXPECT_EQ(T("sinclude"), nullptr);
  EXPECT_EQ(First(), "from_a");
}

TEST_F(ParserTest, IncludedLinesAreEchoedWithTheirDepth) {
  os.AddFile("inc.mak", test::At(2000, 1, 1, 0, 0, 0), "inner: y\n");
  process.settings.debug_level = 2;
  ::testing::internal::CaptureStdout();
  Parse("top: x\ninclude inc.mak\n");
  // Lines at depth 0 are echoed bare, and those one include down get #1 in front.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "top: x\ninclude inc.mak\n#1 inner: y\n");
}

// Each makefile has a reader of its own: the including file goes on where
// it stood, in the middle of a piece and of a continued line.
TEST_F(ParserTest, IncludedMakefilesReadInsideAReadMakefile) {
  os.AddFile("inc.mak", test::At(2000, 1, 1, 0, 0, 0), "B = x\\\ny\ninner: z\n");
  os.AddFile("m.mak", test::At(2000, 1, 1, 0, 0, 0),
             "A = 1 \\\n 2\ninclude inc.mak\nafter: $(A) \\\n $(B)\n");
  // Pieces of 1 and 4 bytes break lines and continuations apart, while the last size holds either
  // file whole; the result must be the same.
  for (const size_t piece : {size_t{1}, size_t{4}, size_t{1} << 20}) {
    os.read_piece = piece;
    // Without a new run, the dependencies of the rounds would add up.
    NewRun();
    ASSERT_TRUE(Parser().ParseMakefile("m.mak", 0));
    EXPECT_EQ(Deps("inner"), (Names{"z"})) << piece;
    // A continued line is joined without adding a space: x and y become xy, while 1 and 2 stay
    // apart because the text has spaces around the break.
    EXPECT_EQ(Deps("after"), (Names{"1", "2", "xy"})) << piece;
  }
}

TEST_F(ParserTest, ParseMakefileReportsAMissingFile) {
  EXPECT_FALSE(Parser().ParseMakefile("missing.mak", 0));
  os.AddFile("m.mak", test::At(2000, 1, 1, 0, 0, 0), "tt: d\n");
  EXPECT_TRUE(Parser().ParseMakefile("m.mak", 0));
  EXPECT_EQ(Deps("tt"), (Names{"d"}));
}

TEST_F(ParserTest, NamesThatOnlyBeginLikeConditionalsAreNoConditionals) {
  // What follows the word decides: = or += makes a macro and a colon makes a rule. The indented
  // ifeq is a command of else. Were any of these taken as a conditional, lines after it could be
  // skipped and the lookups below would fail. Adding to endif, which has no value yet, gives plain
  // 2.
  Parse("ifdef = 1\nendif += 2\nelse: endif.o\n\tifeq (a,b)\nifeq:\n.ifx y:\n");
  EXPECT_EQ(run->macros.Enter("ifdef")->value, "1");
  EXPECT_EQ(run->macros.Enter("endif")->value, "2");
  ASSERT_NE(run->state.tables.LookupTarget("else"), nullptr);
  EXPECT_NE(run->state.tables.LookupTarget("ifeq"), nullptr);
  EXPECT_NE(run->state.tables.LookupTarget(".ifx"), nullptr);
}

}  // namespace
}  // namespace vanto
