// How a command line that begins with cd or chdir is cut: the folder,
// quotes removed, and the command that runs inside it.
#include <gtest/gtest.h>

#include "exec/nested.h"

namespace vanto {
namespace {

using Kind = DirectoryCommand::Kind;

// A line and the cut expected of it. Rows of kind kOther still name the folder read before the
// line stopped fitting, so dir and rest are compared whatever the kind.
struct CutCase {
  const char* text;
  bool ampersand_separates;  // cmd's "a & b"
  Kind kind;
  const char* dir;
  const char* rest;
};

TEST(DirectoryCommandTest, CutsTheLineAsTheCommandProcessorWould) {
  // A # begins a comment at the start of a word but stays in sub#x. A separator counts when a
  // command follows it: "cd sub;" is still kAlone, while "cd sub &&" is kOther. The same "cd sub &
  // make" changes kind with the ampersand flag.
  const CutCase cases[] = {
      {"cd", false, Kind::kAlone, "", ""},
      {"cd sub", false, Kind::kAlone, "sub", ""},
      {"  chdir  sub  ", false, Kind::kAlone, "sub", ""},
      {"cd sub # go in", false, Kind::kAlone, "sub", ""},
      {"cd sub#x", false, Kind::kAlone, "sub#x", ""},
      {"cd \"my dir\"", false, Kind::kAlone, "my dir", ""},
      {"cd 'a b'\"c d\"e", false, Kind::kAlone, "a bc de", ""},
      {"cd \"a;b&&c\" && ls", false, Kind::kCompound, "a;b&&c", "ls"},
      {"cd sub;", false, Kind::kAlone, "sub", ""},
      {"cd sub && make all ", false, Kind::kCompound, "sub", "make all"},
      {"cd sub&&make", false, Kind::kCompound, "sub", "make"},
      {"cd sub ;rm -f *.o; cd ..", false, Kind::kCompound, "sub", "rm -f *.o; cd .."},
      {"cd sub & make", true, Kind::kCompound, "sub", "make"},
      {"cd sub & make", false, Kind::kOther, "sub", ""},
      {"cd sub &&", false, Kind::kOther, "sub", ""},
      {"cd && ls", false, Kind::kOther, "", ""},
      {"cd sub || exit 1", false, Kind::kOther, "sub", ""},
      {"cd sub other", false, Kind::kOther, "sub", ""},
      {"cd 'unclosed && ls", false, Kind::kOther, "", ""},
  };
  for (const CutCase& c : cases) {
    ShellConventions shell;
    // With both quote marks active, quoted and bare pieces that touch join into one word: 'a b',
    // "c d" and e give "a bc de".
    shell.quoting_characters = "'\"";
    shell.ampersand_separates_commands = c.ampersand_separates;
    const DirectoryCommand cut = ParseDirectoryCommand(shell, c.text);
    EXPECT_EQ(cut.kind, c.kind) << c.text;
    EXPECT_EQ(cut.dir, c.dir) << c.text;
    EXPECT_EQ(cut.rest, c.rest) << c.text;
  }
}

TEST(DirectoryCommandTest, QuotesAreThoseOfTheCommandProcessor) {
  ShellConventions shell;
  shell.quoting_characters = "\"";
  // The single quote is an ordinary character here, so it stays in the folder name.
  EXPECT_EQ(ParseDirectoryCommand(shell, "cd 'x'").dir, "'x'");
  EXPECT_EQ(ParseDirectoryCommand(shell, "cd \"x y\"").dir, "x y");
}

}  // namespace
}  // namespace vanto
