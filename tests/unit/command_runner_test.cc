// Running command lists on a fake system: echo, -n, the error policy of -i,
// -k and '-', the shell choice as started, pauses, nested makes and
// directory changes.
#include "exec/command_runner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "fake_run_test.h"

namespace vanto {
namespace {

using Lines = std::vector<std::string>;

// cc, gen and fail get full paths under /bin, so a bare name in a makefile shows up as /bin/gen. A
// name missing from this table, such as echo, is not found by the program lookup.
class RunnerTest : public test::FakeRunTest {
 protected:
  RunnerTest() {
    for (const char* p : {"cc", "gen", "fail"}) os.AddProgram(p);
    // The fake matches scripts by substring, so /bin/fail now ends with 3 too, as would another
    // command line with fail anywhere in it.
    os.Script("fail", 3);
  }
};

// The started lines are compared before the -s run, because that run starts commands of its own.
TEST_F(RunnerTest, EchoRules) {
  os.SetMakefile("out:\n\tgen one\n\t@gen two\n\t-gen three\n");
  EXPECT_EQ(Main({"-r"}), "gen one\ngen three\n");
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen one", "/bin/gen two", "/bin/gen three"}));
  EXPECT_EQ(Main({"-r", "-s"}), "");
}

TEST_F(RunnerTest, SilentTargetStillSilencesUnderNoExecute) {
  os.SetMakefile(".SILENT:\nout:\n\tgen one\n");
  EXPECT_EQ(Main({"-r", "-n"}), "");
  EXPECT_TRUE(os.started.empty());
}

TEST_F(RunnerTest, NoEchoCommandStillTracedAtLevelTwo) {
  os.SetMakefile("out:\n\t@gen quiet\n");
  const std::string out = Main({"-r", "-d2"});
  EXPECT_NE(out.find("@BUILD - SCMD = 'gen quiet'\n"), std::string::npos);
  EXPECT_EQ(out.find("\ngen quiet\n"), std::string::npos);
}

// NOTHING is undefined, so expansion leaves an empty command after the '@'. It starts no process
// and does not stop the list: gen still runs.
TEST_F(RunnerTest, EmptyCommandRunsNothing) {
  os.SetMakefile("out:\n\t@$(NOTHING)\n\tgen\n");
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen"}));
}

struct PolicyCase {
  const char* name;
  std::vector<std::string> options;
  bool dash;
  const char* suffix;
  bool next_runs;   // the failed command's list goes on
  int status;       // of the whole run
  bool not_remade;  // the target above the failed list is reported not remade
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
// struct's bytes.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class ErrorPolicyTest : public RunnerTest, public ::testing::WithParamInterface<PolicyCase> {};

// second does not depend on first, so gen second must run in each case, while gen after tells
// whether the failed list went on. With -k and no '-', the lines are /bin/fail now and /bin/gen
// second, and the status is 1.
TEST_P(ErrorPolicyTest, ReportsAndGoesOn) {
  const PolicyCase& c = GetParam();
  os.SetMakefile(std::string("all: first second\nfirst:\n\t") + (c.dash ? "-" : "") +
                 "fail now\n\tgen after\nsecond:\n\tgen second\n");
  std::vector<std::string> args = c.options;
  args.insert(args.begin(), "-r");
  const Outcome outcome = RunToEnd(args);
  const std::string& out = outcome.out;
  // The line ends follow the suffix directly, so an empty suffix demands a report without
  // (ignored) or (target aborted).
  const std::string report = std::string("Make: \n\n*** Error code 3") + c.suffix + "\n\n";
  EXPECT_NE(out.find(report), std::string::npos) << out;
  Lines expected{"/bin/fail now"};
  if (c.next_runs) expected.push_back("/bin/gen after");
  expected.push_back("/bin/gen second");
  EXPECT_EQ(os.CommandLines(), expected);
  EXPECT_FALSE(outcome.ended);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(out.find("Make: Target all not remade because of errors\n") != std::string::npos,
            c.not_remade)
      << out;
}

// Ignored (by -i, '-' or both), a failure is reported and its list goes on;
// under -k an ignored failure ends its list quietly, and one that is not
// fails the list, the targets above it and the run.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorPolicyTest,
    ::testing::Values(
        PolicyCase{"IgnoreOption", {"-i"}, false, " (ignored)", true, 0, false},
        PolicyCase{"IgnoreOptionAndDash", {"-i"}, true, " (ignored)", true, 0, false},
        PolicyCase{"Dash", {}, true, " (ignored)", true, 0, false},
        PolicyCase{"KeepGoing", {"-k"}, false, " (target aborted)", false, 1, true},
        PolicyCase{"KeepGoingDash", {"-k"}, true, "", false, 0, false},
        PolicyCase{"KeepGoingIgnore", {"-k", "-i"}, false, "", false, 0, false},
        PolicyCase{"KeepGoingIgnoreDash", {"-k", "-i"}, true, "", false, 0, false}),
    [](const ::testing::TestParamInfo<PolicyCase>& case_info) { return case_info.param.name; });

TEST_F(RunnerTest, IgnoreTargetActsLikeMinusI) {
  os.SetMakefile(".IGNORE:\nout:\n\tfail\n\tgen\n");
  const std::string out = Main({"-r"});
  EXPECT_NE(out.find("*** Error code 3 (ignored)\n"), std::string::npos);
  EXPECT_EQ(os.started.size(), 2u);
}

// 4294967294 is 2^32 - 2, which is -2 when its 32 bits are read as a signed number.
TEST_F(RunnerTest, ExitCodeIsSigned) {
  os.Script("neg", 4294967294LL);
  os.AddProgram("neg");
  os.SetMakefile("out:\n\t-neg\n");
  EXPECT_NE(Main({"-r"}).find("*** Error code -2 (ignored)\n"), std::string::npos);
}

// All 32 bits set read as -1, and that code brings a second message on standard error, captured
// apart from the output Main returns. The text error 0 is how the fake words error number 0.
TEST_F(RunnerTest, MinusOneAlsoReportsTheSystemError) {
  os.Script("bad", 0xFFFFFFFFLL);
  os.AddProgram("bad");
  os.SetMakefile("out:\n\t-bad\n");
  ::testing::internal::CaptureStderr();
  const std::string out = Main({"-r"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "make: error 0\n");
  EXPECT_NE(out.find("*** Error code -1 (ignored)\n"), std::string::npos);
}

// echo and Echo are not in the program table and '>' is a special character of the fake, so these
// three lines go to the shell, while a plain cc x.c starts directly. The '+' forces the shell and
// is removed. COMSPEC replaces the fake's default /bin/sh.
TEST_F(RunnerTest, ShellChoiceAsStarted) {
  os.env["COMSPEC"] = "C:\\CMD.EXE";
  os.SetMakefile("out:\n\techo done\n\tEcho done\n\tcc x.c > log\n\tcc x.c\n\t+cc y.c\n");
  Main({"-r", "-u0"});
  EXPECT_EQ(os.CommandLines(),
            (Lines{"C:\\CMD.EXE -c echo done", "C:\\CMD.EXE -c Echo done",
                   "C:\\CMD.EXE -c cc x.c > log", "/bin/cc x.c", "C:\\CMD.EXE -c cc y.c"}));
}

// cc is in the program table and would start directly without -C. Going through the shell also
// brings the fake's default pause of 500 ms.
TEST_F(RunnerTest, ForceShellSkipsTheLookup) {
  os.SetMakefile("out:\n\tcc x.c\n");
  Main({"-r", "-C"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/sh -c cc x.c"}));
  EXPECT_EQ(os.sleeps, (std::vector<int>{500}));
}

TEST_F(RunnerTest, ShellMarkSticksAcrossTargetsOfASuffixRule) {
  // The first target's name holds a redirection character, so the suffix
  // rule's command is marked at its first turn and keeps the mark.
  os.SetMakefile(".SUFFIXES: .obj .c\n.c.obj:\n\tcc $<\nall: in<a.obj b.obj\n\tgen\n");
  // The sources exist and the .obj files do not, so the suffix rule makes both. The command for
  // b.obj holds no '<' and would start directly but for the mark.
  os.AddFile("in<a.c", test::At(2001, 1, 1, 0, 0, 0));
  os.AddFile("b.c", test::At(2001, 1, 1, 0, 0, 0));
  Main({"-r", "-u0"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/sh -c cc in<a.c", "/bin/sh -c cc b.c", "/bin/gen"}));
}

TEST_F(RunnerTest, MissingComspecOnlyMattersForTheShell) {
  os.default_command_processor = "";
  os.SetMakefile("out:\n\tcc x.c\n\tgen\n");
  Main({"-r"});
  EXPECT_EQ(os.started.size(), 2u);
}

// The pause after a shell command that no -u sets is the platform's: none on
// POSIX systems, 500 ms on Windows.
TEST(ShellPauseTest, DefaultComesFromThePlatform) {
  for (const int pause : {0, 500}) {
    test::FakePlatform os;
    os.shell_pause_ms = pause;
    Process process(os.platform());
    os.SetMakefile("out:\n\techo one\n\techo two\n");
    // Without -u the platform's pause holds; -u20 then sets it.
    for (const std::string option : {"-r", "-u20"}) {
      os.sleeps.clear();
      ::vanto::Run run(process, nullptr);
      ::testing::internal::CaptureStdout();
      // The first round simply passes -r twice, which sets no pause.
      run.Main({"make", "-r", option});
      ::testing::internal::GetCapturedStdout();
      const int expected = option == "-u20" ? 20 : pause;
      // Two echo lines are two shell commands, hence two sleeps, {20, 20} under -u20. For a pause
      // of 0 the sleep call must be left out, not made with 0.
      const std::vector<int> sleeps =
          expected == 0 ? std::vector<int>{} : std::vector<int>{expected, expected};
      EXPECT_EQ(os.sleeps, sleeps) << pause << " " << option;
    }
  }
}

// The -p pause comes with each command and the shell pause on top of it: cc gives 250, echo gives
// 250 and then the default 500. With -p-1 and -u0 no sleep is requested.
TEST_F(RunnerTest, Pauses) {
  os.SetMakefile("out:\n\tcc x.c\n\techo hi\n");
  Main({"-r", "-p250"});
  EXPECT_EQ(os.sleeps, (std::vector<int>{250, 250, 500}));
  os.sleeps.clear();
  Main({"-r", "-p-1", "-u0"});
  EXPECT_TRUE(os.sleeps.empty());
}

// The child reports running three times before it ends, so four polls are traced: three with 259
// and a last one with the exit code 0.
TEST_F(RunnerTest, PollsUntilTheChildEnds) {
  os.running_polls = 3;
  os.SetMakefile("out:\n\tgen\n");
  const std::string out = Main({"-r", "-d9"});
  size_t polls = 0;
  for (size_t at = out.find("GECP() returns "); at != std::string::npos;
       at = out.find("GECP() returns ", at + 1)) {
    ++polls;
  }
  EXPECT_EQ(polls, 4u) << out;
  EXPECT_NE(out.find("GECP() returns 259=0x00000103\n"), std::string::npos);
  EXPECT_NE(out.find("GECP() returns 0=0x00000000\n"), std::string::npos);
  EXPECT_NE(out.find("@BUILD - USESHELL = 0\n"), std::string::npos);
  EXPECT_NE(out.find("@BUILD - CMDLINE = '/bin/gen'\n"), std::string::npos);
  EXPECT_NE(out.find("@BUILD - RUNST = 0\n"), std::string::npos);
}

// -n holds back child processes, but cd is done by make itself and still takes effect.
TEST_F(RunnerTest, NoExecuteStillChangesDirectory) {
  os.directories.insert("/top/sub");
  os.SetMakefile("out:\n\tcd sub\n\tgen\n");
  EXPECT_EQ(Main({"-r", "-n"}), "cd sub\ngen\n");
  EXPECT_TRUE(os.started.empty());
  EXPECT_EQ(os.cwd, "/top/sub");
}

// A plain cd holds for later commands and later targets: gen all, the last to start, still runs in
// /top/sub. Upper-case CD is not taken as a directory change and goes to the shell.
TEST_F(RunnerTest, DirectoryChangeLasts) {
  os.directories.insert("/top/sub");
  os.SetMakefile(
      "all: one two\n\tgen all\none:\n\t-cd sub && cc x.c\n\tcd sub\n\tgen one\ntwo:\n\tgen two\n"
      "\t-chdir nowhere\n\tCD x\n");
  const std::string out = Main({"-r", "-u0"});
  // A compound cd runs its rest in the folder and comes back; a failed one
  // is reported.
  EXPECT_EQ(os.dir_changes, (Lines{"sub", "/top", "sub", "nowhere"}));
  EXPECT_NE(out.find("Make: Can't change directory to nowhere: error 2\nMake: \n\n"
                     "*** Error code 1 (ignored)"),
            std::string::npos)
      << out;
  ASSERT_EQ(os.started.size(), 5u);
  EXPECT_EQ(os.started[0].command_line, "/bin/cc x.c");
  EXPECT_EQ(os.started[0].dir, "/top/sub");
  EXPECT_EQ(os.started[1].command_line, "/bin/gen one");
  EXPECT_EQ(os.started[1].dir, "/top/sub");
  EXPECT_EQ(os.started[3].command_line, "/bin/sh -c CD x");
  EXPECT_EQ(os.started[4].dir, "/top/sub");
}

TEST_F(RunnerTest, InhibitedDirectoryChangesRunThroughTheShell) {
  os.directories.insert("/top/sub");
  os.SetMakefile("out:\n\tcd sub\n\tchdir sub\n\tgen\n");
  Main({"-r", "-y", "-u0"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/sh -c cd sub", "/bin/sh -c chdir sub", "/bin/gen"}));
  // A cd in a child shell cannot move make itself, so each command still starts from /top.
  for (const test::StartedProcess& p : os.started) EXPECT_EQ(p.dir, "/top");
  // Back to the start directory after every started command.
  EXPECT_EQ(os.dir_changes, (Lines{"/top", "/top", "/top"}));
}

// The make line runs inside this process, so its gen inner nested is recorded and the make line is
// not. make.exe is not recognized that way and starts as a program. LEVEL=nested ends with the
// nested run: outer still sees its own value.
TEST_F(RunnerTest, NestedMakeRunsInProcess) {
  os.AddFile("sub.mak", test::At(2000, 1, 1, 0, 0, 0), "inner:\n\tgen inner $(LEVEL)\n");
  os.SetMakefile("LEVEL = outer\nouter:\n\tgen outer $(LEVEL)\n"
                 ".BEFORE:\n\tmake -f sub.mak LEVEL=nested\n\tmake.exe -f sub.mak\n");
  os.AddProgram("make.exe");
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/gen inner nested", "/bin/make.exe -f sub.mak",
                                      "/bin/gen outer outer"}));
}

// The inner command line has no -n, yet gen inner is printed and not started, so the option
// carries over to the nested run.
TEST_F(RunnerTest, NestedMakeRunsUnderNoExecute) {
  os.AddFile("sub.mak", test::At(2000, 1, 1, 0, 0, 0), "inner:\n\tgen inner\n");
  os.SetMakefile("outer:\n\tmake -f sub.mak\n");
  EXPECT_EQ(Main({"-r", "-n"}), "make -f sub.mak\ngen inner\n");
  EXPECT_TRUE(os.started.empty());
}

// The expanded line is the same make -f sub.mak that runs nested in the test above. With MAKE
// defined through a reference it is not recognized, so make starts as a program and has to be in
// the table.
TEST_F(RunnerTest, MakeMacroWithAReferenceMatchesNothing) {
  os.AddProgram("make");
  os.SetMakefile("NAME = make\nMAKE = $(NAME)\nouter:\n\t$(MAKE) -f sub.mak\n");
  Main({"-r"});
  EXPECT_EQ(os.CommandLines(), (Lines{"/bin/make -f sub.mak"}));
}

}  // namespace
}  // namespace vanto
