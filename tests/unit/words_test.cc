/*
 * Checks how text is cut into words at white space, with single or double quotes holding a stretch
 * together and staying in the word. SplitWords gives all the words at once. WordCursor gives them
 * one at a time: Next moves on and returns false at the end, and rest is the text still to be
 * read.
 */
#include "makefile/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanto {
namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  const char* text;
  Words words;
};

class SplitWordsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitWordsTest, GivesTheWords) {
  EXPECT_EQ(SplitWords(GetParam().text), GetParam().words) << "[" << GetParam().text << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWordsTest,
    ::testing::Values(
        SplitCase{"", {}}, SplitCase{" \t\r\n\v\f ", {}},
        SplitCase{"cc -c x.c", {"cc", "-c", "x.c"}},
        SplitCase{"  lead\t\ttabs   trail   ", {"lead", "tabs", "trail"}},
        SplitCase{"a\nb\rc\vd\fe", {"a", "b", "c", "d", "e"}},
        SplitCase{"cc 'a b.c' -o x", {"cc", "'a b.c'", "-o", "x"}},
        SplitCase{"echo \"a b\" c", {"echo", "\"a b\"", "c"}},
        // Quotes inside a word keep white space and stay in the word.
        SplitCase{"a'b c'd e", {"a'b c'd", "e"}},
        // An unclosed quote runs to the end of the text.
        SplitCase{"echo 'a b", {"echo", "'a b"}},
        // The other quote character has no meaning inside a quoted stretch.
        SplitCase{"x \"it's here\" y", {"x", "\"it's here\"", "y"}},
        SplitCase{"x 'say \"hi there' y", {"x", "'say \"hi there'", "y"}},
        SplitCase{"''", {"''"}}));

// The text ends in a space, which must not add an empty word after the last one.
TEST(SplitWords, ManyWords) {
  for (int count : {21, 40, 41, 200}) {
    std::string text;
    Words expected;
    for (int i = 0; i < count; ++i) {
      text += "w" + std::to_string(i) + " ";
      expected.push_back("w" + std::to_string(i));
    }
    EXPECT_EQ(SplitWords(text), expected) << count;
  }
}

// Calling Next again after the end is allowed and changes nothing in its answer.
TEST(WordCursor, KeepsReturningFalseAfterTheLastWord) {
  WordCursor cursor("one two");
  std::string_view word;
  ASSERT_TRUE(cursor.Next(&word));
  EXPECT_EQ(word, "one");
  ASSERT_TRUE(cursor.Next(&word));
  EXPECT_EQ(word, "two");
  EXPECT_FALSE(cursor.Next(&word));
  EXPECT_FALSE(cursor.Next(&word));
}

// Of the two spaces after "a:" the cursor takes one, so rest still begins with the other.
TEST(WordCursor, RestIsWhatFollowsTheEndingWhiteSpace) {
  WordCursor cursor("a:  b c");
  std::string_view word;
  ASSERT_TRUE(cursor.Next(&word));
  EXPECT_EQ(word, "a:");
  EXPECT_EQ(cursor.rest(), " b c");
}

}  // namespace
}  // namespace vanto
