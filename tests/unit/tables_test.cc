/*
 * Checks the name signature and the tables that keep files, targets, macros and commands. A
 * signature is 16 bits wide: the sum of two neighbouring characters, taken modulo 16, sets one
 * bit, and the last character pairs with the terminator. Entering a name makes its record once and
 * later gives the same pointer back, while looking up an unknown name gives null. A target shares
 * the file record of its name, so a time stored there is seen from both sides.
 */
#include "makefile/tables.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vanto {
namespace {

struct SignatureCase {
  const char* name;
  std::uint16_t signature;
};

class NameSignatureTest : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(NameSignatureTest, MatchesKnownValue) {
  EXPECT_EQ(NameSignature(GetParam().name), GetParam().signature) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, NameSignatureTest,
    ::testing::Values(SignatureCase{"ab", 0x000C}, SignatureCase{"MAKE", 0x5021},
                      SignatureCase{"", 0x0000},
                      // One character pairs with the terminator: bit (c mod 16).
                      SignatureCase{"a", 1u << ('a' % 16)},
                      // "aa": (97+97)%16 = 2, then 97%16 = 1.
                      SignatureCase{"aa", (1u << 2) | (1u << 1)}));

TEST(NameSignature, HighBytesCountAsUnsigned) {
  // 0xFF + 0 = 255, bit 15.
  EXPECT_EQ(NameSignature("\xFF"), 0x8000);
}

// Upper and lower case ASCII letters differ by 32, a multiple of 16, so every sum keeps its
// remainder. Equal signatures therefore do not prove equal names.
TEST(NameSignature, LetterCaseGivesEqualSignatures) {
  EXPECT_EQ(NameSignature("foo.obj"), NameSignature("FOO.OBJ"));
}

// These two names have the same signature, so the tables have to compare the full text to keep
// them apart.
TEST(NameTables, NamesDifferingInCaseAreDistinctRecords) {
  NameTables t;
  FileNode* lower = t.EnterFile("foo.obj");
  FileNode* upper = t.EnterFile("FOO.OBJ");
  EXPECT_NE(lower, upper);
  EXPECT_EQ(t.file_count(), 2u);
  EXPECT_EQ(t.LookupFile("foo.obj"), lower);
  EXPECT_EQ(t.LookupFile("FOO.OBJ"), upper);
  EXPECT_EQ(t.LookupFile("Foo.obj"), nullptr);
}

TEST(NameTables, EnterFileIsIdempotentAndStartsWithoutTime) {
  NameTables t;
  FileNode* f = t.EnterFile("x.c");
  EXPECT_EQ(f->datim, kMaxNegTime);
  // A value other than the initial one shows that entering the name again does not reset the
  // record.
  f->datim = 5;
  EXPECT_EQ(t.EnterFile("x.c"), f);
  EXPECT_EQ(f->datim, 5);
  EXPECT_EQ(t.file_count(), 1u);
}

TEST(NameTables, EnterTargetCreatesItsFileNode) {
  NameTables t;
  EXPECT_EQ(t.LookupTarget("x"), nullptr);
  Target* target = t.EnterTarget("x");
  FileNode* file = t.LookupFile("x");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(target->tfile, file);
  EXPECT_EQ(file->datim, kMaxNegTime);
  EXPECT_EQ(target->name(), "x");
}

TEST(NameTables, EnterTargetOfAnExistingFileReusesTheNode) {
  NameTables t;
  FileNode* file = t.EnterFile("dep");
  Target* target = t.EnterTarget("dep");
  EXPECT_EQ(target->tfile, file);
  EXPECT_EQ(t.file_count(), 1u);
}

TEST(NameTables, EnterTargetAgainKeepsDependenciesAndCommands) {
  NameTables t;
  Target* target = t.EnterTarget("all");
  target->deps.push_back(t.EnterFile("a"));
  target->cmds.push_back(t.NewCommand("echo", 0));
  Target* again = t.EnterTarget("all");
  EXPECT_EQ(again, target);
  ASSERT_EQ(again->deps.size(), 1u);
  EXPECT_EQ(again->deps[0]->fname, "a");
  EXPECT_EQ(again->cmds.size(), 1u);
  EXPECT_EQ(t.target_count(), 1u);
}

TEST(NameTables, EmptyNameIsANameLikeAnyOther) {
  NameTables t;
  FileNode* f = t.EnterFile("");
  EXPECT_EQ(t.EnterFile(""), f);
  EXPECT_EQ(t.file_count(), 1u);
}

// Other records and callers hold plain pointers to these records, such as a target's tfile and
// deps, so growth must not move them.
TEST(NameTables, RecordsStayInPlaceWhileTablesGrow) {
  NameTables t;
  FileNode* first = t.EnterFile("f0");
  Target* first_target = t.EnterTarget("t0");
  for (int i = 1; i < 5000; ++i) {
    t.EnterFile("f" + std::to_string(i));
    t.EnterTarget("t" + std::to_string(i));
  }
  EXPECT_EQ(t.LookupFile("f0"), first);
  EXPECT_EQ(first->fname, "f0");
  EXPECT_EQ(t.LookupTarget("t0"), first_target);
  EXPECT_EQ(t.LookupFile("f4999")->fname, "f4999");
}

TEST(NameTables, MacroTakesANonEmptyEnvironmentValue) {
  NameTables t;
  // Counts the environment lookups: PATH, EMPTY and NONE make three, and entering PATH again adds
  // none. The count is compared before "path" is entered, since that new name is a record of its
  // own.
  int reads = 0;
  auto env = [&reads](const std::string& name) -> std::optional<std::string> {
    ++reads;
    if (name == "PATH") return std::string("/bin");
    if (name == "EMPTY") return std::string();
    return std::nullopt;
  };
  Macro* path = t.EnterMacro("PATH", env);
  ASSERT_FALSE(path->value.empty());
  EXPECT_EQ(path->value, "/bin");
  EXPECT_TRUE(path->from_env);

  // An empty environment value is treated like a missing one, so from_env stays false.
  Macro* empty = t.EnterMacro("EMPTY", env);
  EXPECT_TRUE(empty->value.empty());
  EXPECT_FALSE(empty->from_env);

  Macro* none = t.EnterMacro("NONE", env);
  EXPECT_TRUE(none->value.empty());
  EXPECT_FALSE(none->from_env);

  // An existing record does not read the environment again.
  EXPECT_EQ(t.EnterMacro("PATH", env), path);
  EXPECT_EQ(reads, 3);
  // Macro names keep their letter case.
  EXPECT_NE(t.EnterMacro("path", env), path);
  EXPECT_EQ(t.macro_count(), 4u);
}

TEST(NameTables, CommandsKeepTextAndFlags) {
  NameTables t;
  Command* c = t.NewCommand("echo hi", CMD_NOECHO | CMD_IGNORE);
  EXPECT_EQ(c->text, "echo hi");
  // The two flags are separate bits that together make 3.
  EXPECT_EQ(c->flags, 3u);
  EXPECT_EQ(t.command_count(), 1u);
}

}  // namespace
}  // namespace vanto
