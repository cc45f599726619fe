/*
 * Feeds lists of option words to ParseOptions and checks the two places its results go: switches
 * and numbers in the Settings of a Process, other words in a WordLists. The same words can mean
 * different things by their OptionSource, so the tests cover the command line, the environment and
 * the flags of another make. Neither the settings nor the lists are cleared by a call, and tests
 * with several calls use this to act out successive passes. The last part checks LeadingNumber by
 * itself.
 */
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/process.h"
#include "fake_platform.h"

namespace vanto {
namespace {

using test::FakePlatform;
using Words = std::vector<std::string>;

class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() : process(os.platform()) {}
  // Parses the words from the command line; returns what was printed.
  std::string Parse(const Words& words, OptionSource source = OptionSource::kCommandLine) {
    ::testing::internal::CaptureStdout();
    // Settings and lists carry over from earlier calls in the same test; a test that needs a clean
    // start must reset them itself.
    ParseOptions(process.settings, "Fake", words, source, &lists);
    return ::testing::internal::GetCapturedStdout();
  }
  const Settings& s() const { return process.settings; }

  // Must stay above process: members are built in declaration order, and process is built from
  // os.platform().
  FakePlatform os;
  Process process;
  WordLists lists;
};

TEST_F(OptionsTest, DefaultsBeforeAnyOption) {
  // A fresh Settings, not the one in process, so the test sees the plain initial values.
  const Settings d;
  EXPECT_EQ(d.debug_level, 0);
  EXPECT_TRUE(d.assign_overrides_env);
  EXPECT_TRUE(d.use_default_rules);
  EXPECT_EQ(d.shell_sleep, 500);
  EXPECT_EQ(d.task_sleep, 0);
  EXPECT_EQ(d.end_sleep, 0);
  EXPECT_FALSE(d.keep_going);
}

TEST_F(OptionsTest, EachLetterSetsItsSwitch) {
  // Two of these letters switch something off: -e clears assign_overrides_env and -r clears
  // use_default_rules, both true at the start.
  Parse({"-C", "-a", "-e", "-i", "-k", "-m", "-n", "-r", "-s", "-t", "-y"});
  EXPECT_TRUE(s().force_shell);
  EXPECT_TRUE(s().force_build);
  EXPECT_FALSE(s().assign_overrides_env);
  EXPECT_TRUE(s().ignore_errors);
  EXPECT_TRUE(s().keep_going);
  EXPECT_TRUE(s().rebuild_same_date);
  EXPECT_TRUE(s().no_execute);
  EXPECT_FALSE(s().use_default_rules);
  EXPECT_TRUE(s().silent_mode);
  EXPECT_TRUE(s().touch_mode);
  EXPECT_TRUE(s().inhibit_chdir);
  EXPECT_TRUE(lists.targets.empty());
}

TEST_F(OptionsTest, LettersCombineInOneWord) {
  Parse({"-nsk"});
  EXPECT_TRUE(s().no_execute);
  EXPECT_TRUE(s().silent_mode);
  EXPECT_TRUE(s().keep_going);
}

TEST_F(OptionsTest, LoneHyphenDoesNothing) {
  Parse({"-"});
  EXPECT_TRUE(lists.targets.empty());
  EXPECT_TRUE(lists.macros.empty());
}

struct DebugCase {
  Words words;
  int level;
};

class DebugLevelTest : public OptionsTest, public ::testing::WithParamInterface<DebugCase> {};

TEST_P(DebugLevelTest, GivesLevel) {
  Parse(GetParam().words);
  EXPECT_EQ(s().debug_level, GetParam().level);
}

// A d adds one and a digit right after it sets the level outright. So -dd3 goes 1, 2, 3, while
// -d3d sets 3 and then adds one to reach 4; a final -d0 brings 2 or more back to 0.
INSTANTIATE_TEST_SUITE_P(Levels, DebugLevelTest,
                         ::testing::Values(DebugCase{{"-d"}, 1}, DebugCase{{"-d", "-d"}, 2},
                                           DebugCase{{"-dd"}, 2}, DebugCase{{"-dd3"}, 3},
                                           DebugCase{{"-d3d"}, 4}, DebugCase{{"-d", "-d", "-d0"}, 0},
                                           DebugCase{{"-d", "-d5"}, 5}, DebugCase{{"-d9"}, 9},
                                           // The digit is used up: -d3k sets -k too.
                                           DebugCase{{"-d3k"}, 3}));

TEST_F(OptionsTest, DigitAfterDIsUsedUp) {
  Parse({"-d3k"});
  EXPECT_TRUE(s().keep_going);
}

TEST_F(OptionsTest, SleepNumbersUseUpTheRestOfTheWord) {
  // The k in -p100k is dropped with the rest of its word, so keep_going stays false. The number
  // may carry a sign or follow a space.
  Parse({"-p100k", "-q-5", "-u 20"});
  EXPECT_EQ(s().task_sleep, 100);
  EXPECT_FALSE(s().keep_going);
  EXPECT_EQ(s().end_sleep, -5);
  EXPECT_EQ(s().shell_sleep, 20);
}

TEST_F(OptionsTest, SleepWithoutNumberIsZero) {
  // For -u this differs from leaving the option out: shell_sleep drops from its initial 500 to 0.
  // A sign without digits, as in -q+, also counts as no number.
  Parse({"-p", "-ux", "-q+"});
  EXPECT_EQ(s().task_sleep, 0);
  EXPECT_EQ(s().shell_sleep, 0);
  EXPECT_EQ(s().end_sleep, 0);
}

TEST_F(OptionsTest, KeepGoingUndoneAtTheEndOfThePass) {
  // -S wins over -k in either order. The settings are reset on each round so that one result can't
  // hide the next.
  for (const Words& words : {Words{"-k", "-S"}, Words{"-S", "-k"}, Words{"-kS"}}) {
    process.settings = Settings{};
    Parse(words);
    EXPECT_FALSE(s().keep_going) << words[0];
  }
}

// An -S from the environment does not hold back a -k given in a later pass, but an -S in the later
// pass does undo a -k from the earlier one.
TEST_F(OptionsTest, UndoOfKeepGoingBelongsToItsOwnPass) {
  Parse({"-S"}, OptionSource::kEnvironment);
  Parse({"-k"});
  EXPECT_TRUE(s().keep_going);

  process.settings = Settings{};
  Parse({"-k"}, OptionSource::kEnvironment);
  Parse({"-S"});
  EXPECT_FALSE(s().keep_going);
}

TEST_F(OptionsTest, WordsGoToTargetsAndMacros) {
  // The equals sign decides: x= is a macro even though its value is empty.
  Parse({"all", "CC=gcc", "-n", "x=", "clean"});
  EXPECT_EQ(lists.targets, (Words{"all", "clean"}));
  EXPECT_EQ(lists.macros, (Words{"CC=gcc", "x="}));
}

TEST_F(OptionsTest, MakefileWordIsTakenWhateverItLooksLike) {
  // -f takes the next word as it stands, so -n and a=b become makefile names. In -fn the n is not
  // read as an option, and the name still comes from the next word, x.mak.
  Parse({"-f", "-n", "-f", "a=b", "-fn", "x.mak", "t"});
  EXPECT_EQ(lists.makefiles, (Words{"-n", "a=b", "x.mak"}));
  EXPECT_FALSE(s().no_execute);
  EXPECT_TRUE(lists.macros.empty());
  EXPECT_EQ(lists.targets, (Words{"t"}));
}

TEST_F(OptionsTest, MakefileInEnvironmentIsRefused) {
  // The refused -f still uses up x.mak, which would otherwise show up among the targets; reading
  // then goes on with -n.
  const std::string out = Parse({"-f", "x.mak", "-n", "all"}, OptionSource::kEnvironment);
  EXPECT_EQ(out, "Illegal -f option in environment, ignored\n");
  EXPECT_TRUE(lists.makefiles.empty());
  EXPECT_TRUE(s().no_execute);
  EXPECT_EQ(lists.targets, (Words{"all"}));
}

TEST_F(OptionsTest, LoneMakefileOptionInEnvironmentOnlyWarns) {
  EXPECT_EQ(Parse({"-f"}, OptionSource::kEnvironment),
            "Illegal -f option in environment, ignored\n");
  EXPECT_TRUE(lists.makefiles.empty());
  EXPECT_TRUE(lists.targets.empty());
}

TEST_F(OptionsTest, MakeflagsOfOtherMakesAreReadInTheirForm) {
  struct Case {
    Words words;
    bool silent, keep_going, ignore;
    Words targets, macros, long_options;
  };
  // In this form a first word without a hyphen is a group of letters, so "s" means silent and is
  // not a target. A separate value such as the 4 after -j is skipped, but a following word that
  // starts with a hyphen is not taken as one. In pqdBk, p must not use up the rest of the word as
  // it does on the command line, or k would be lost.
  const Case cases[] = {
      {{"s"}, true, false, false, {}, {}, {}},
      {{"ksw", "-j2", "--jobserver-auth=3,4"}, true, true, false, {}, {}, {"--jobserver-auth=3,4"}},
      {{"-j", "--jobserver-fds=3,4", "-j"}, false, false, false, {}, {}, {"--jobserver-fds=3,4"}},
      {{"i", "--", "X=1", "Y=a b"}, false, false, true, {}, {"X=1", "Y=a b"}, {}},
      // Letters that mean something else there (print, question, debug) and
      // options' values in the next word are passed over.
      {{"pqdBk", "-J", "15,16", "-j", "4", "-I", "inc"}, false, true, false, {}, {}, {}},
      {{"-s", "all", "-i"}, true, false, true, {"all"}, {}, {}},
  };
  for (const Case& c : cases) {
    // New settings and lists for each case, since both would otherwise keep what the case before
    // left.
    Process fresh(os.platform());
    WordLists got;
    ParseOptions(fresh.settings, "Fake", c.words, OptionSource::kOtherMake, &got);
    const std::string what = ::testing::PrintToString(c.words);
    EXPECT_EQ(fresh.settings.silent_mode, c.silent) << what;
    EXPECT_EQ(fresh.settings.keep_going, c.keep_going) << what;
    EXPECT_EQ(fresh.settings.ignore_errors, c.ignore) << what;
    EXPECT_EQ(fresh.settings.debug_level, 0) << what;
    EXPECT_EQ(fresh.settings.task_sleep, 0) << what;
    EXPECT_EQ(got.targets, c.targets) << what;
    EXPECT_EQ(got.macros, c.macros) << what;
    EXPECT_EQ(got.long_options, c.long_options) << what;
  }
}

TEST_F(OptionsTest, ListsKeepFillingAcrossPasses) {
  Parse({"env_target", "A=1"}, OptionSource::kEnvironment);
  Parse({"cmd_target", "B=2"});
  EXPECT_EQ(lists.targets, (Words{"env_target", "cmd_target"}));
  EXPECT_EQ(lists.macros, (Words{"A=1", "B=2"}));
}

TEST_F(OptionsTest, VersionLinesStopAfterThree) {
  // The count goes on past the printing: 1 + 2 + 1 letters make 4, with three lines shown.
  const std::string out = Parse({"-V", "-VV", "-V"});
  EXPECT_EQ(s().version_count, 4);
  // rfind from position 0 can match just at the start, so this tests a prefix. The compiler and
  // build time differ between builds, so the checks look for the fixed text around them.
  EXPECT_EQ(out.rfind("\nVANTO 1.00.033 for Fake\nBuilt via ", 0), 0u) << out;
  EXPECT_NE(out.find(" compiler\nBuilt on "), std::string::npos) << out;
  EXPECT_NE(out.find(" at "), std::string::npos);
  // Exactly three lines after the leading empty one.
  int newlines = 0;
  for (char c : out) newlines += c == '\n';
  EXPECT_EQ(newlines, 4);
}

struct NumberCase {
  const char* text;
  std::int32_t value;
};

class LeadingNumberTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LeadingNumberTest, Reads) { EXPECT_EQ(LeadingNumber(GetParam().text), GetParam().value); }

// Blanks may come before the sign but not between sign and digits, so "- 7" gives 0. Numbers too
// large for 32 bits stop at the nearest limit instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Cases, LeadingNumberTest,
                         ::testing::Values(NumberCase{"250", 250}, NumberCase{"", 0},
                                           NumberCase{"k", 0}, NumberCase{"  12x", 12},
                                           NumberCase{"-7", -7}, NumberCase{"+7", 7},
                                           NumberCase{"- 7", 0},
                                           NumberCase{"2147483647", 2147483647},
                                           NumberCase{"99999999999", 2147483647},
                                           NumberCase{"-2147483648", INT32_MIN},
                                           NumberCase{"-99999999999", INT32_MIN}));

}  // namespace
}  // namespace vanto
