/*
 * Checks how a command is turned into something to start. NeedsShell decides between the command
 * processor and a direct start, FindFullProgName cuts the program's name off the text and looks it
 * up, and ProgramCommandLine or ShellCommandLine builds the final line with its argument list. The
 * small string helpers are tested at the end. The fixtures share a fake system that knows two
 * programs, one with a blank in its name.
 */
#include "exec/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_run_test.h"
#include "makefile/words.h"

namespace vanto {
namespace {

class ShellTest : public test::FakeRunTest {
 protected:
  ShellTest() {
    // The run must exist before Needs is called, since commands are made in its tables.
    NewRun();
    os.AddProgram("cc");
    os.programs["my prog"] = "/opt/my prog/run";
  }
  // Makes a new command for each call, so a shell mark from an earlier call cannot affect the
  // answer. `out` hands the command back to tests that look at its flags; a text without words
  // passes an empty program name.
  bool Needs(const std::string& text, std::uint32_t flags = 0, Command** out = nullptr) {
    Command* c = run->state.tables.NewCommand(text, flags);
    if (out != nullptr) *out = c;
    const std::vector<std::string> words = SplitWords(text);
    return NeedsShell(os, process.settings.force_shell, c, text, words.empty() ? std::string() : words[0]);
  }
};

struct ShellCase {
  const char* text;
  bool shell;
};

class ShellChoiceTest : public ShellTest, public ::testing::WithParamInterface<ShellCase> {};

TEST_P(ShellChoiceTest, Decides) {
  Command* c = nullptr;
  EXPECT_EQ(Needs(GetParam().text, 0, &c), GetParam().shell) << GetParam().text;
  // Without force_shell the answer is also recorded on the command, so the mark and the result
  // must agree.
  EXPECT_EQ((c->flags & CMD_SHELL) != 0, GetParam().shell);
}

// Built-in names match as whole words and in lower case, so "echoes" and "Echo" are ordinary
// programs, and "chdir" is built in while "cd" is not. A special character counts even inside
// quotes, as in "a>b"; the ';' is not special in the fake system's default set.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellChoiceTest,
    ::testing::Values(ShellCase{"cc -c x.c", false}, ShellCase{"echo done", true},
                      ShellCase{"Echo done", false},  // letter case counts
                      ShellCase{"dir", true}, ShellCase{"ch x", true}, ShellCase{"path", true},
                      ShellCase{"chdir sub", true}, ShellCase{"cd sub", false},
                      ShellCase{"del x", true}, ShellCase{"copy a b", true},
                      ShellCase{"echoes x", false}, ShellCase{"cc x.c > log", true},
                      ShellCase{"cc a|b", true}, ShellCase{"cc <in", true},
                      ShellCase{"cc -DX=\"a>b\"", true}, ShellCase{"cc ; ls", false}));

TEST_F(ShellTest, EveryBuiltinIsKnown) {
  for (const char* name :
       {"dir", "type", "rem", "pause", "date", "time", "ren", "rename", "ver", "vol",
        "break", "verify", "mkdir", "md", "exit", "ctty", "echo", "if", "cls", "ch",
        "chdir", "rmdir", "rd", "copy", "del", "erase", "set", "for", "prompt", "path"}) {
    EXPECT_TRUE(Needs(name)) << name;
  }
}

// The set of special characters belongs to the platform: "cc ; ls" needs no shell with the default
// set but does with this one.
TEST_F(ShellTest, PlatformSpecialCharactersCount) {
  os.special_characters = "<|>;&$`'\"\\*?[]~(){}#!\n";
  EXPECT_TRUE(Needs("cc ; ls"));
  EXPECT_TRUE(Needs("cc *.c"));
  EXPECT_TRUE(Needs("cc $HOME"));
  EXPECT_FALSE(Needs("cc -c x.c"));
}

// The first text has a '>' and marks the command. The second has no reason of its own for a shell,
// but the mark from the first call still decides, so the order of the two calls matters.
TEST_F(ShellTest, ShellMarkSticksOnTheCommand) {
  Command* c = run->state.tables.NewCommand("cc $(X)", 0);
  EXPECT_TRUE(NeedsShell(os, process.settings.force_shell, c, "cc > log", "cc"));
  EXPECT_TRUE(NeedsShell(os, process.settings.force_shell, c, "cc plain", "cc"));
  EXPECT_NE(c->flags & CMD_SHELL, 0u);
}

// A command that already carries CMD_SHELL goes to the shell whatever its text. The force_shell
// setting gives the same answer without touching the flags.
TEST_F(ShellTest, PlusPrefixAndForceShell) {
  EXPECT_TRUE(Needs("cc x", CMD_SHELL));
  process.settings.force_shell = true;
  Command* c = nullptr;
  EXPECT_TRUE(Needs("cc x", 0, &c));
  // -C does not mark the command itself.
  EXPECT_EQ(c->flags & CMD_SHELL, 0u);
}

struct LookupCase {
  const char* text;
  bool found;
  const char* rest;  // the text afterwards
  // Compared just when the program is found.
  const char* path;
};

class FindProgTest : public ShellTest, public ::testing::WithParamInterface<LookupCase> {};

// A failed lookup must leave the text as it was, so that the caller can still use the whole
// command.
TEST_P(FindProgTest, CutsTheName) {
  std::string text = GetParam().text;
  std::string path;
  EXPECT_EQ(FindFullProgName(os, process.settings.debug_level, "/top", &text, &path), GetParam().found) << GetParam().text;
  EXPECT_EQ(text, GetParam().rest);
  if (GetParam().found) {
    EXPECT_EQ(path, GetParam().path);
  }
}

// An unquoted name ends at the first blank, and that one blank is cut off too: "cc  two" leaves "
// two". After a quoted name the blank stays, as in " a b". A tab does not end a name, so "cc\tx"
// is looked up whole and fails; an empty name or an unclosed quote fails as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindProgTest,
    ::testing::Values(LookupCase{"cc -c x.c", true, "-c x.c", "/bin/cc"},
                      LookupCase{"cc", true, "", "/bin/cc"},
                      LookupCase{"cc  two", true, " two", "/bin/cc"},
                      LookupCase{"\"my prog\" a b", true, " a b", "/opt/my prog/run"},
                      LookupCase{"\"my prog\"", true, "", "/opt/my prog/run"},
                      LookupCase{"\"\" x", false, "\"\" x", ""},
                      LookupCase{"\"my prog", false, "\"my prog", ""},
                      LookupCase{" cc x", false, " cc x", ""},
                      LookupCase{"cc\tx", false, "cc\tx", ""},
                      LookupCase{"", false, "", ""},
                      LookupCase{"nothere x", false, "nothere x", ""}));

TEST_F(ShellTest, LookupTracesAtLevelNine) {
  process.settings.debug_level = 9;
  std::string text = "cc x";
  std::string path;
  ::testing::internal::CaptureStdout();
  FindFullProgName(os, process.settings.debug_level, "/top", &text, &path);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "@FINDFULLPROGNAME - DEFAULTDIR = '/top'\n"
            "@FINDFULLPROGNAME - COMMANDLINE = 'cc x'\n"
            "@FINDFULLPROGNAME - PARTPROGNAME = 'cc'\n"
            "@FINDFULLPROGNAME - DEFAULTDIR = '/top'\n"
            "@FINDFULLPROGNAME - RESULT = 42\n");
  process.settings.debug_level = 8;
  // The first lookup cut the name off the text, so it is set again. Level 8 is the highest that
  // prints no trace.
  text = "cc x";
  ::testing::internal::CaptureStdout();
  FindFullProgName(os, process.settings.debug_level, "/top", &text, &path);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// One blank joins the path and the rest, and none is added when the rest is empty. The rest after
// a quoted name starts with its own blank, so the line shows two, while the argument list is split
// into words without them.
TEST(CommandLine, FoundProgram) {
  CommandLine alone = ProgramCommandLine("/bin/cc", "");
  EXPECT_EQ(alone.line, "/bin/cc");
  EXPECT_EQ(alone.argv, (std::vector<std::string>{"/bin/cc"}));
  CommandLine quoted = ProgramCommandLine("/opt/p", " a b");
  EXPECT_EQ(quoted.line, "/opt/p  a b");
  EXPECT_EQ(quoted.argv, (std::vector<std::string>{"/opt/p", "a", "b"}));
}

TEST_F(ShellTest, CommandProcessorFromComspec) {
  os.env["COMSPEC"] = "C:\\CMD.EXE";
  os.shell_switch = "/c";
  CommandLine line = ShellCommandLine(os, os, "echo done");
  EXPECT_EQ(line.line, "C:\\CMD.EXE /c echo done");
  // The command stays one argument, since the shell does its own splitting.
  EXPECT_EQ(line.argv, (std::vector<std::string>{"C:\\CMD.EXE", "/c", "echo done"}));
}

// With COMSPEC unset the fake platform's own shell and switch are used. Blanks at the end of the
// command are dropped from both the line and the last argument.
TEST_F(ShellTest, DefaultCommandProcessorWithoutComspec) {
  CommandLine line = ShellCommandLine(os, os, "echo done  ");
  EXPECT_EQ(line.line, "/bin/sh -c echo done");
  EXPECT_EQ(line.argv.back(), "echo done");
}

TEST(StringHelpers, RemoveChars) {
  struct Case {
    const char* text;
    int pos;
    int count;
    const char* result;
  };
  // Positions count from 0. A count past the end is cut to what is there, so 2 and 9 on "abcd"
  // leave "ab"; a zero or negative count, a position at the end and an empty text change nothing.
  for (const Case& c : {Case{"abcd", 0, 5, ""}, Case{"abcd", 1, 2, "ad"}, Case{"abcd", 2, 9, "ab"},
                        Case{"abcd", 4, 1, "abcd"}, Case{"abcd", 0, 0, "abcd"},
                        Case{"abcd", 1, -1, "abcd"}, Case{"", 0, 1, ""}}) {
    std::string text = c.text;
    RemoveChars(&text, c.pos, c.count);
    EXPECT_EQ(text, c.result) << c.text << " " << c.pos << " " << c.count;
  }
}

// Trimming has to stop on a text that is empty or becomes empty, and it leaves blanks between
// words alone.
TEST(StringHelpers, Trims) {
  std::string blanks = "    ";
  TrimTrailing(&blanks, ' ');
  EXPECT_EQ(blanks, "");
  std::string text = "  a b  ";
  TrimLeading(&text, ' ');
  EXPECT_EQ(text, "a b  ");
  TrimTrailing(&text, ' ');
  EXPECT_EQ(text, "a b");
  std::string empty;
  TrimLeading(&empty, ' ');
  EXPECT_EQ(empty, "");
}

}  // namespace
}  // namespace vanto
