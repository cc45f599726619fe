// The build engine on a fake system: explicit rules, suffix rules with
// chaining, .DEFAULT, the error for names nothing can make, cycles, and the
// options -a, -m, -n and -t.
#include "engine/target_update.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/time_stamps.h"
#include "engine/implicit_rules.h"
#include "fake_run_test.h"
#include "makefile/macros.h"

namespace vanto {
namespace {

using test::At;
using Lines = std::vector<std::string>;

// Three times an hour apart on one day. The run's own time in the fake system is later, 12:00:00
// in the chaining trace below, so a file made during a run is newer than all three.
const LocalTime kOld = At(2001, 3, 2, 8, 0, 0);
const LocalTime kMid = At(2001, 3, 2, 9, 0, 0);
const LocalTime kNew = At(2001, 3, 2, 10, 0, 0);

// The constructor registers the programs that the makefiles call, which then start as /bin/cc and
// so on. A command without a matching Script still runs but leaves no file behind, and several
// tests depend on that to keep a target absent.
class EngineTest : public test::FakeRunTest {
 protected:
  EngineTest() {
    for (const char* p : {"cc", "link", "yacc", "asm", "gen"}) os.AddProgram(p);
  }
  // Looks the name up without entering it, so that asking does not add a record. A name without a
  // record gives 0.
  Datim Recorded(const std::string& name) {
    const FileNode* f = run->state.tables.LookupFile(name);
    return f == nullptr ? 0 : f->datim;
  }
};

constexpr const char* kLinkRule = "prog.exe: prog.obj\n\tlink prog.obj\n";

TEST_F(EngineTest, NewerDependencyRebuildsTarget) {
  os.SetMakefile(kLinkRule);
  os.AddFile("prog.exe", kMid);
  os.AddFile("prog.obj", kNew);
  os.Script("link", 0, {"prog.exe"});
  EXPECT_EQ(Main({"-r"}), "link prog.obj\n");
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/link prog.obj"}));
  EXPECT_EQ(Recorded("prog.exe"), PackDatim(os.now));
}

TEST_F(EngineTest, OlderDependencyLeavesTargetAlone) {
  os.SetMakefile(kLinkRule);
  os.AddFile("prog.exe", kNew);
  os.AddFile("prog.obj", kMid);
  EXPECT_EQ(Main({"-r"}), "");
  EXPECT_TRUE(os.started.empty());
  EXPECT_EQ(Recorded("prog.exe"), PackDatim(kNew));
}

TEST_F(EngineTest, TargetWithoutDependencies) {
  os.SetMakefile("out:\n\tgen out\n");
  Main({"-r"});
  EXPECT_EQ(os.started.size(), 1u) << "absent target is built";

  // gen has no script and left no file, so the target is added by hand for the next two runs.
  os.started.clear();
  os.AddFile("out", kOld);
  Main({"-r"});
  EXPECT_TRUE(os.started.empty()) << "existing target is left alone";

  Main({"-r", "-a"});
  EXPECT_EQ(os.started.size(), 1u) << "-a builds it anyway";
}

TEST_F(EngineTest, ADependencyThatLeavesNoFileKeepsNoTime) {
  os.SetMakefile("out: ghost\n\tgen out\nghost:\n\tgen ghost\n");
  os.AddFile("out", kOld);
  Main({"-r"});
  // ghost is run and its file stays absent: nothing newer for out.
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen ghost"}));
  EXPECT_EQ(Recorded("ghost"), kMaxNegTime);
}

// Seconds 0 and 1 pack to equal DATIMs, and at full resolution prog.obj is the earlier file, so a
// plain run does nothing. Under -m equal DATIMs are enough to rebuild.
TEST_F(EngineTest, EqualStampsRebuildOnlyUnderM) {
  os.SetMakefile(kLinkRule);
  os.AddFile("prog.exe", At(2001, 3, 2, 10, 0, 1));
  os.AddFile("prog.obj", At(2001, 3, 2, 10, 0, 0));  // the same two-second step, written first
  Main({"-r"});
  EXPECT_TRUE(os.started.empty());
  Main({"-r", "-m"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/link prog.obj"}));
}

TEST_F(EngineTest, WithinOneStepTheFileWrittenLaterIsNewer) {
  os.SetMakefile(kLinkRule);
  os.AddFile("prog.exe", At(2001, 3, 2, 10, 0, 0));
  os.AddFile("prog.obj", At(2001, 3, 2, 10, 0, 0));
  // The packed stamps are equal, so a single nanosecond decides in favour of prog.obj.
  os.files["prog.exe"].nanoseconds = 100000000;
  os.files["prog.obj"].nanoseconds = 100000001;
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/link prog.obj"}));
  // The recorded stamp keeps the packed form.
  EXPECT_EQ(Recorded("prog.obj"), PackDatim(At(2001, 3, 2, 10, 0, 0)));
}

// lib of 9:00 is older than src of 10:00, so cc lib is listed. Nothing writes lib, so its record
// takes the run's time instead. That makes it newer than all of 10:00, and link all is listed too.
// With the old 9:00 kept, the second command would be missing from the list.
TEST_F(EngineTest, NoExecuteListsAndRecordsRunTime) {
  os.SetMakefile("all: lib\n\tlink all\nlib: src\n\tcc lib\n");
  os.AddFile("all", kNew);
  os.AddFile("lib", kMid);
  os.AddFile("src", kNew);
  EXPECT_EQ(Main({"-r", "-n"}), "cc lib\nlink all\n");
  EXPECT_TRUE(os.started.empty());
  EXPECT_EQ(Recorded("lib"), PackDatim(os.now));
  EXPECT_EQ(Recorded("all"), PackDatim(os.now));
}

TEST_F(EngineTest, NoExecuteListsDependentsWrittenInTheRunsTwoSecondStep) {
  // A build has just written lib and all in the step of the run's time;
  // then src was edited. Listed for rebuilding, lib is newer than all.
  os.SetMakefile("all: lib\n\tlink all\nlib: src\n\tcc lib\n");
  for (const char* name : {"lib", "all", "src"}) os.AddFile(name, os.now);
  os.files["lib"].nanoseconds = 1;
  os.files["all"].nanoseconds = 2;
  os.files["src"].nanoseconds = 3;
  // By nanoseconds alone lib (1) is older than all (2), which would leave link all out. It is
  // listed because a file made in this run counts as newer than any other file of its step.
  EXPECT_EQ(Main({"-r", "-n"}), "cc lib\nlink all\n");
}

// -n wins over the other two: the command is shown in spite of -s, and no file is created in spite
// of -t.
TEST_F(EngineTest, NoExecuteClearsSilentAndTouch) {
  os.SetMakefile("out:\n\tgen out\n");
  EXPECT_EQ(Main({"-r", "-n", "-s", "-t"}), "gen out\n");
  EXPECT_FALSE(os.FileExists("out"));
}

// gen leaves no file called phony, so the file's absence cannot tell whether the target was
// already handled. The engine has to remember that itself, or reaching phony through yy would run
// gen a second time. The same holds for the listing under -n.
TEST_F(EngineTest, TargetThatNeverAppearsRunsOnceHoweverOftenItIsReached) {
  os.SetMakefile("all: xx yy\nxx: phony\nyy: phony\nphony:\n\tgen\n");
  Main({"-r"});
  EXPECT_EQ(os.started.size(), 1u);
  os.started.clear();
  EXPECT_EQ(Main({"-r", "-n"}), "gen\n");
}

TEST_F(EngineTest, SharedDependencyIsMadeOnce) {
  os.SetMakefile("all: aa bb\naa: common\nbb: common\ncommon:\n\tgen common\n");
  os.Script("gen common", 0, {"common"});
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen common"}));
}

// $<, $? and $^ expand to nothing when there are no dependencies. $* is empty too, while $@ still
// names the target.
TEST_F(EngineTest, ExplicitRuleWithoutDependencies) {
  os.SetMakefile("out:\n\tgen [$@] [$*] [$<] [$?] [$^]\n");
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen [out] [] [] [] []"}));
}

// $< is the first dependency, $^ all of them once each, $? those newer than
// the target: all of them when the target is absent or under -a.
TEST_F(EngineTest, AutomaticMacrosOfAnExplicitRule) {
  // A null command marks the case run under -n, where the printed list is compared and not the
  // started commands.
  struct Case {
    bool target_exists;
    std::vector<std::string> options;
    const char* command;
  };
  for (const Case& c : {Case{true, {"-r"}, "/bin/gen [a] [a b c] [b c]"},
                        Case{false, {"-r"}, "/bin/gen [a] [a b c] [a b c]"},
                        Case{true, {"-r", "-a"}, "/bin/gen [a] [a b c] [a b c]"},
                        Case{true, {"-r", "-n"}, nullptr}}) {
    // Each case needs fresh settings and files. The prog added for the first case must be gone in
    // the second, which needs it absent, and the -a of the third must not reach the fourth, where
    // $? has to be [b c] and not [a b c].
    process.settings = Settings(os);
    os.files.clear();
    os.started.clear();
    // The repeated a appears once in $^. With prog at 9:00, a of 8:00 is older and b and c of
    // 10:00 are newer, which gives $? the value b c.
    os.SetMakefile("prog: a b a c\n\tgen [$<] [$^] [$?]\n");
    os.AddFile("a", kOld);
    os.AddFile("b", kNew);
    os.AddFile("c", kNew);
    if (c.target_exists) os.AddFile("prog", kMid);
    const std::string out = Main(c.options);
    if (c.command == nullptr) {
      // Under -n the commands are listed with the same values.
      EXPECT_EQ(out, "gen [a] [a b c] [b c]\n");
    } else {
      EXPECT_EQ(os.CommandLines(), (Lines{c.command})) << c.options.back();
    }
  }
}

// Under -n a dependency that would be remade counts as newer.
TEST_F(EngineTest, RemadeDependencyIsNewerUnderNoExecute) {
  // obj and old both carry 8:00, earlier than the 9:00 of prog. obj would be remade because src is
  // of 10:00, so it alone enters $?. Going by the stamps on disk, $? would be empty and prog would
  // not be listed.
  os.SetMakefile("prog: obj old\n\tgen [$?]\nobj: src\n\tgen obj\n");
  os.AddFile("src", kNew);
  os.AddFile("obj", kOld);
  os.AddFile("old", kOld);
  os.AddFile("prog", kMid);
  EXPECT_EQ(Main({"-r", "-n"}), "gen obj\ngen [obj]\n");
}

// The source found by the suffix rule becomes $< and moves to the front of $^, ahead of x.h, which
// the makefile names first. Though x.c is also an explicit dependency, it appears once. old.h of
// 8:00 is older than x.obj of 9:00 and so is missing from $?.
TEST_F(EngineTest, AutomaticMacrosOfASuffixRule) {
  os.SetMakefile(
      ".SUFFIXES: .obj .c\n.c.obj:\n\tgen [$<] [$^] [$?] [$*]\n"
      "x.obj: x.h x.c old.h\n");
  os.AddFile("x.c", kNew);
  os.AddFile("x.h", kNew);
  os.AddFile("old.h", kOld);
  os.AddFile("x.obj", kMid);
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen [x.c] [x.c x.h old.h] [x.c x.h] [x]"}));
}

TEST_F(EngineTest, AutomaticMacrosAlongASuffixChain) {
  os.SetMakefile(
      ".SUFFIXES: .obj .c .y\n"
      ".y.c:\n\tyacc [$<] [$^] [$?]\n"
      ".c.obj:\n\tcc [$<] [$^] [$?]\n");
  os.AddFile("x.y", kOld);
  os.Script("yacc", 0, {"x.c"});
  Main({"-r", "x.obj"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/yacc [x.y] [x.y] [x.y]", "/bin/cc [x.c] [x.c] [x.c]"}));
  // Under -n the intermediate is not made, yet the rule's values are the
  // same, and the object is listed as made from it.
  os.started.clear();
  // The yacc script wrote x.c in the first run. It has to go, or the listing would have no reason
  // to start the chain at x.y. x.obj is still absent because cc has no script here.
  os.files.erase("x.c");
  EXPECT_EQ(Main({"-r", "-n", "x.obj"}), "yacc [x.y] [x.y] [x.y]\ncc [x.c] [x.c] [x.c]\n");
}

// prog.obj has no rule of its own here, so it can come only from prog.c through the .c.obj rule,
// while prog.exe has an explicit rule.
constexpr const char* kSuffixRules =
    ".SUFFIXES: .obj .c\n"
    ".c.obj:\n\tcc -c $< -o $@ -DBASE=$*\n"
    "prog.exe: prog.obj\n\tlink prog.obj\n";

TEST_F(EngineTest, SuffixRuleBuildsAbsentObject) {
  os.SetMakefile(kSuffixRules);
  os.AddFile("prog.c", kOld);
  os.Script("cc", 0, {"prog.obj"});
  os.Script("link", 0, {"prog.exe"});
  EXPECT_EQ(Main({"-r"}), "cc -c prog.c -o prog.obj -DBASE=prog\nlink prog.obj\n");
  EXPECT_EQ(os.CommandLines(),
            (Lines{"/bin/cc -c prog.c -o prog.obj -DBASE=prog", "/bin/link prog.obj"}));
}

// This test runs without -r, so default.mak is read and its suffix rule can make prog.obj.
TEST_F(EngineTest, SuffixRulesComeFromDefaultRules) {
  os.AddFile("default.mak", kOld, ".SUFFIXES: .obj .c\n.c.obj:\n\tcc -c $<\n");
  os.SetMakefile("prog.exe: prog.obj\n\tlink prog.obj\n");
  os.AddFile("prog.c", kOld);
  os.Script("cc", 0, {"prog.obj"});
  Main({});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/cc -c prog.c", "/bin/link prog.obj"}));
}

// In the trace the target stands on the left, and > says that it is newer than the file on the
// right. prog.obj is settled against prog.c first, because prog.exe can be judged only once the
// state of its dependency is known.
TEST_F(EngineTest, UpToDateSuffixTargetComparesOnly) {
  os.SetMakefile(kSuffixRules);
  os.AddFile("prog.c", kOld);
  os.AddFile("prog.obj", kMid);
  os.AddFile("prog.exe", kNew);
  const std::string out = Main({"-r", "-d"});
  EXPECT_NE(out.find("[3] 20010302090000 prog.obj             > 20010302080000 prog.c              \n"
                     "[1] 20010302100000 prog.exe             > 20010302090000 prog.obj            \n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(os.started.empty());
}

// The order in .SUFFIXES decides between sources. At first only x.asm exists, so the .c rule finds
// no source and .asm is used. Once x.c exists as well, .c wins because it stands earlier in the
// list. No script writes x.obj, so the second run has to build it again.
TEST_F(EngineTest, SuffixOrderDecides) {
  const std::string rules =
      ".SUFFIXES: .obj .c .asm\n.c.obj:\n\tcc $<\n.asm.obj:\n\tasm $<\n";
  os.SetMakefile(rules);
  os.AddFile("x.asm", kOld);
  Main({"-r", "x.obj"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/asm x.asm"}));

  os.started.clear();
  os.AddFile("x.c", kOld);
  Main({"-r", "x.obj"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/cc x.c"}));
}

TEST_F(EngineTest, ChainingMakesTheIntermediateFirst) {
  os.SetMakefile(
      ".SUFFIXES: .obj .c .y\n"
      ".y.c:\n\tyacc $< -o $@\n"
      ".c.obj:\n\tcc -c $<\n");
  os.AddFile("x.y", kOld);
  os.Script("yacc", 0, {"x.c"});
  os.Script("cc", 0, {"x.obj"});
  const std::string out = Main({"-r", "-d", "x.obj"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/yacc x.y -o x.c", "/bin/cc -c x.c"}));
  EXPECT_NE(out.find("[2] <maxnegtime>   x.c                  < 20010302080000 x.y"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("[2] <maxnegtime>   x.obj                < 20010302120000 x.c"),
            std::string::npos)
      << out;
}

TEST_F(EngineTest, NameWithoutDotUsesTheSuffixAlone) {
  os.SetMakefile(".SUFFIXES: .c\n.c:\n\tcc $< -o $@\n");
  os.AddFile("prog.c", kOld);
  Main({"-r", "prog"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/cc prog.c -o prog"}));
}

// header.h exists and has no rule, and .DEFAULT still runs for it. There $* is the name without
// its suffix and $< is empty. The target all has commands of its own, so .DEFAULT does not replace
// them.
TEST_F(EngineTest, DefaultRuleRunsForNamesWithoutCommands) {
  os.SetMakefile("all: header.h\n\tgen all\n.DEFAULT:\n\tgen [$@] [$*] [$<]\n");
  os.AddFile("header.h", kOld);
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen [header.h] [header] []", "/bin/gen all"}));
}

// prog.obj of 9:00 is newer than prog.c of 8:00, so the suffix rule has nothing to do. That does
// not count as having run commands, and .DEFAULT is applied afterwards.
TEST_F(EngineTest, DefaultRuleAfterAnUpToDateSuffixTarget) {
  os.SetMakefile(kSuffixRules + std::string(".DEFAULT:\n\tgen default $@\n"));
  os.AddFile("prog.c", kOld);
  os.AddFile("prog.obj", kMid);
  Main({"-r", "prog.obj"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen default prog.obj"}));
}

// -t replaces the commands of explicit rules by touching, but the commands of .DEFAULT are still
// started.
TEST_F(EngineTest, DefaultRuleRunsUnderTouch) {
  os.SetMakefile(".DEFAULT:\n\tgen $@\n");
  Main({"-r", "-t", "thing"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen thing"}));
}

TEST_F(EngineTest, RuleWithoutCommandsForcesSuffixRule) {
  // x.h is newer than x.obj, x.c is not: only the explicit dependency
  // makes x.obj out of date, and the suffix rule applies all the same.
  os.SetMakefile(kSuffixRules + std::string("x.obj: x.h\n"));
  os.AddFile("x.c", kOld);
  os.AddFile("x.obj", kMid);
  os.AddFile("x.h", kNew);
  Main({"-r", "x.obj"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/cc -c x.c -o x.obj -DBASE=x"}));
}

// all has no file, no commands and no suffix rule or .DEFAULT to fall back on. Its rule line is
// enough for the run to pass without starting anything.
TEST_F(EngineTest, RuleWithoutCommandsAndNothingToApplyIsNoError) {
  os.SetMakefile("all: dep\n");
  os.AddFile("dep", kOld);
  Main({"-r"});
  EXPECT_TRUE(os.started.empty());
}

// Neither x.obj nor x.c exists, so both have the stamp for no time. -m treats equal stamps as out
// of date, and the first suffix rule is therefore applied even though its source is absent.
TEST_F(EngineTest, SameDateUnderMAppliesFirstSuffixRuleForAbsentFiles) {
  os.SetMakefile(".SUFFIXES: .obj .c\n.c.obj:\n\tcc $<\n");
  Main({"-r", "-m", "x.obj"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/cc x.c"}));
}

TEST_F(EngineTest, NoExecuteRecordsRunTimeForInferredNames) {
  os.SetMakefile(kSuffixRules);
  os.AddFile("prog.c", kOld);
  Main({"-r", "-n", "prog.obj"});
  EXPECT_TRUE(os.started.empty());
  EXPECT_EQ(Recorded("prog.obj"), PackDatim(os.now));
}

// The makefile does not mention x.obj and cc leaves no file, so naming it twice starts cc twice.
// This differs from a target with a rule, which is run once per build.
TEST_F(EngineTest, UnmentionedNameIsSearchedEachTime) {
  os.SetMakefile(".SUFFIXES: .obj .c\n.c.obj:\n\tcc $<\n");
  os.AddFile("x.c", kOld);
  Main({"-r", "x.obj", "x.obj"});
  EXPECT_EQ(os.started.size(), 2u);
}

// TARGP is null because lone has no rule of its own, and the search goes on to the default rule.
// all of 10:00 is newer than lone of 8:00, so the build of all, and its trace, must not appear.
TEST_F(EngineTest, TracesAtLevelTwo) {
  os.SetMakefile("all: lone\n\tgen\n");
  os.AddFile("lone", kOld);
  os.AddFile("all", kNew);
  const std::string out = Main({"-r", "-d2"});
  EXPECT_NE(out.find("@MAKE - TARGNAME = 'lone'\n@MAKE - WORRY = 1\n@MAKE - TARGP = <NULL>\n"
                     "@DEFAULT_RULE - TARGNAME = 'lone'\n@DEFAULT_RULE - WORRY = 1\n"
                     "@DEFAULT_RULE - MUSTBUILD = 0\n@DEFAULT_RULE - EXT(1) = <NULL>\n"
                     "@DEFAULT_RULE - EXT(2) = ''\n@DEFAULT_RULE - BASENAME = 'lone'\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("@MAKE - before build"), std::string::npos);
}

// The @ keeps the command from being echoed, so no line of its own stands between the traces, and
// SCMD shows the text with the @ already removed.
TEST_F(EngineTest, BuildTracesBeforeAndAfter) {
  os.SetMakefile("out:\n\t@gen\n");
  const std::string out = Main({"-r", "-d2"});
  EXPECT_NE(out.find("@MAKE - before build = 'out'\n@BUILD - SCMD = 'gen'\n@MAKE - after build = 'out'\n"),
            std::string::npos)
      << out;
}

// Touching gives the existing prog.exe the run's time and creates the absent new.exe empty. The
// link commands are neither started nor traced, and $@ has no value after the run.
TEST_F(EngineTest, TouchReplacesCommands) {
  os.SetMakefile("prog.exe: prog.obj\n\tlink [$@]\nnew.exe:\n\tlink new\n");
  os.AddFile("prog.exe", kMid);
  os.AddFile("prog.obj", kNew);
  const std::string out = Main({"-r", "-t", "-d2", "prog.exe", "new.exe"});
  EXPECT_NE(out.find("*** touching : prog.exe\n"), std::string::npos) << out;
  EXPECT_NE(out.find("*** touching : new.exe\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("before build"), std::string::npos);
  EXPECT_TRUE(os.started.empty());
  EXPECT_EQ(PackDatim(os.files["prog.exe"].stamp), PackDatim(os.now));
  ASSERT_TRUE(os.FileExists("new.exe"));
  EXPECT_EQ(os.files["new.exe"].contents, "");
  EXPECT_EQ(Recorded("new.exe"), PackDatim(os.now));
  EXPECT_TRUE(run->macros.Enter("@")->value.empty());
}

struct OutOfDateCase {
  bool same_date;  // -m
  bool force;
  // The names newer and older give the role in the question, not the answer: with {1} and {2} the
  // stamp called newer is the lower one. A stamp written with one value has a DATIM but no known
  // full-resolution time.
  Stamp newer;
  Stamp older;
  bool expected;
};

// Two moments within one two-second step, of which only the order matters.
constexpr FineTime kEarly = 1000;
constexpr FineTime kLate = 1500;

class OutOfDateTest : public ::testing::TestWithParam<OutOfDateCase> {};

TEST_P(OutOfDateTest, Decides) {
  const OutOfDateCase& c = GetParam();
  Settings settings;
  settings.rebuild_same_date = c.same_date;
  EXPECT_EQ(OutOfDate(settings, c.force, c.newer, c.older), c.expected);
}

// force gives true whatever the stamps are. Otherwise a higher DATIM gives true and a lower one
// false, even under -m, which adds only the case of equality. Equal DATIMs without -m are settled
// by the full-resolution times if both are known: {1, kLate} against {1, kEarly} is true, but
// against a plain {1} it is false.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutOfDateTest,
    ::testing::Values(
        OutOfDateCase{false, false, {2}, {1}, true}, OutOfDateCase{false, false, {1}, {1}, false},
        OutOfDateCase{false, false, {1}, {2}, false}, OutOfDateCase{false, true, {1}, {2}, true},
        OutOfDateCase{true, false, {1}, {1}, true},
        OutOfDateCase{true, false, {kMaxNegTime}, {kMaxNegTime}, true},
        OutOfDateCase{true, false, {1}, {2}, false},
        // Stamps of 2044 to 2107 (top bit set) follow those of 2043, and no
        // time stays below them all.
        OutOfDateCase{false, false, {PackDatim(At(2044, 1, 1, 0, 0, 0))},
                      {PackDatim(At(2043, 12, 31, 23, 59, 58))}, true},
        OutOfDateCase{false, false, {PackDatim(At(1980, 1, 1, 0, 0, 0))},
                      {PackDatim(At(2107, 12, 31, 23, 59, 58))}, false},
        OutOfDateCase{false, false, {PackDatim(At(2107, 12, 31, 23, 59, 58))}, {kMaxNegTime}, true},
        OutOfDateCase{false, false, {kMaxNegTime}, {PackDatim(At(2050, 1, 1, 0, 0, 0))}, false},
        // Listed for rebuilding under -n: newer than any file of that step.
        OutOfDateCase{false, false, {1, kMadeInThisRun}, {1, kLate}, true},
        // Within one two-second step the full-resolution times decide...
        OutOfDateCase{false, false, {1, kLate}, {1, kEarly}, true},
        OutOfDateCase{false, false, {1, kEarly}, {1, kLate}, false},
        OutOfDateCase{false, false, {1, kEarly}, {1, kEarly}, false},
        // ...but never across steps, nor where one of them is unknown...
        OutOfDateCase{false, false, {1, kLate}, {2, kEarly}, false},
        OutOfDateCase{false, false, {1, kLate}, {1}, false},
        OutOfDateCase{false, false, {1}, {1, kEarly}, false},
        // ...and -m still rebuilds on equal DATIMs.
        OutOfDateCase{true, false, {1, kEarly}, {1, kLate}, true}));

}  // namespace
}  // namespace vanto
