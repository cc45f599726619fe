// Wildcards in dependency names: matching one name, and the existing paths
// a pattern stands for.
#include "makefile/wildcard.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace vanto {
namespace {

TEST(WildcardTest, MatchesAsTheShellDoes) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A leading dot needs a dot in the pattern, so * does not reach .hidden.c. A star may match
  // nothing, or run past an earlier b, as in aXbYbZc. In a set, ] in first place and - in last
  // place stand for themselves, and a [ that is never closed is an ordinary character.
  const Case cases[] = {
      {"*.c", "main.c", true},     {"*.c", "main.o", false},   {"*.c", ".hidden.c", false},
      {".*.c", ".hidden.c", true}, {"*", "", true},            {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYc", true},    {"a*b*c", "aXc", false},    {"?.c", "a.c", true},
      {"?.c", "ab.c", false},      {"[ab].c", "b.c", true},    {"[ab].c", "c.c", false},
      {"[a-c]x", "bx", true},      {"[!a-c]x", "bx", false},   {"[^a-c]x", "dx", true},
      {"[]]", "]", true},          {"[a-]", "-", true},        {"x[", "x[", true},
      {"x[ab", "x[ab", true},      {"**.c", "a.c", true},      {"main.c", "main.c", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(WildcardTest, ExpandsToTheExistingPathsSorted) {
  test::FakePlatform os;
  for (const char* name : {"b.c", "a.c", ".x.c", "a.h", "src/z.c", "src/y.c", "src/sub/q.c",
                           "lib/q.c", "lib/r.c"}) {
    os.AddFile(name, test::At(2001, 1, 1, 0, 0, 0));
  }
  using Names = std::vector<std::string>;
  EXPECT_EQ(ExpandWildcard(os, "*.c", "/"), (Names{"a.c", "b.c"}));
  EXPECT_EQ(ExpandWildcard(os, "src/*.c", "/"), (Names{"src/y.c", "src/z.c"}));
  EXPECT_EQ(ExpandWildcard(os, "*/q.c", "/"), (Names{"lib/q.c"}));
  EXPECT_EQ(ExpandWildcard(os, "*/*/q.c", "/"), (Names{"src/sub/q.c"}));
  EXPECT_EQ(ExpandWildcard(os, "[ab].?", "/"), (Names{"a.c", "a.h", "b.c"}));
  EXPECT_EQ(ExpandWildcard(os, "*.none", "/"), Names{});
  EXPECT_EQ(ExpandWildcard(os, "none/*.c", "/"), Names{});
}

}  // namespace
}  // namespace vanto
