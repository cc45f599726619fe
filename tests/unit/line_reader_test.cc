#include "makefile/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vanto {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  LineReader reader(text);
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next(&line)) lines.push_back(line);
  return lines;
}

using L = std::vector<std::string>;

struct LineCase {
  const char* name;
  std::string text;
  L lines;
};

class LineReaderTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReaderTest, GivesLogicalLines) { EXPECT_EQ(Lines(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderTest,
    ::testing::Values(
        LineCase{"Empty", "", {}},
        LineCase{"EmptyLinesAreLines", "\n\nx\n", {"", "", "x"}},
        LineCase{"LastLineWithoutLineFeed", "a\nbc", {"a", "bc"}},
        LineCase{"CarriageReturnLineFeed", "a\r\nb\r\n", {"a", "b"}},
        LineCase{"TrailingWhiteSpaceKept", "x = a \t\n", {"x = a \t"}},
        LineCase{"BackslashJoinsKeepingBlanks", "a \\\n  b\n", {"a   b"}},
        LineCase{"AmpersandWithTrailingBlanks", "a &   \nb\n", {"a b"}},
        LineCase{"TwoBackslashesDoNotContinue", "a\\\\\nb\n", {"a\\\\", "b"}},
        LineCase{"BackslashBeforeAmpersandStopsIt", "a\\&\nb\n", {"a\\&", "b"}},
        LineCase{"WhiteSpaceOnlyNeverContinues", "  \t\nb\n", {"  \t", "b"}},
        LineCase{"LoneContinuationCharacterContinues", "&\nb\n", {"b"}},
        LineCase{"ChainOfContinuations", "a\\\nb&\nc\nd\n", {"abc", "d"}},
        LineCase{"ContinuationAtEndOfText", "a b \\\n", {"a b "}},
        LineCase{"ContinuationAtEndWithoutLineFeed", "x&", {"x"}},
        LineCase{"ContinuedIntoEmptyLine", "a \\\n\nb\n", {"a ", "b"}}),
    [](const ::testing::TestParamInfo<LineCase>& case_info) { return case_info.param.name; });

TEST(LineReader, LongLinesComeBackWhole) {
  const std::string long_line(5000, 'x');
  EXPECT_EQ(Lines(long_line + "\n" + std::string(200, 'y') + "\n"),
            (L{long_line, std::string(200, 'y')}));
}

TEST(LineReader, EndIsFinal) {
  LineReader reader("a\n");
  std::string line;
  ASSERT_TRUE(reader.Next(&line));
  EXPECT_FALSE(reader.Next(&line));
  EXPECT_FALSE(reader.Next(&line));
}

}  // namespace
}  // namespace vanto
