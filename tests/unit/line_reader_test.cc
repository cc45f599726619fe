#include "makefile/line_reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "fake_platform.h"

namespace vanto {
namespace {

using L = std::vector<std::string>;

struct LineCase {
  const char* name;
  std::string text;
  L lines;
  std::vector<size_t> nul_lines = {};  // the physical lines reported cut at a NUL
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// How the text reaches the reader: whole in memory, or from a file that
// hands out this many bytes at a time. A real file hands out as many as the
// reader asks for, which puts the ends of its reads at the buffer's size.
constexpr size_t kWhole = 0;
constexpr size_t kAsAsked = std::numeric_limits<size_t>::max();
constexpr size_t kPieces[] = {kWhole, 1, 2, 3, 7, kAsAsked};

// A line longer than the reader's first buffer, and one exactly as long.
const std::string kLong(70000, 'x');
const std::string kBuffer(size_t{64} << 10, 'y');

class LineReaderTest : public ::testing::TestWithParam<std::tuple<LineCase, size_t>> {};

TEST_P(LineReaderTest, GivesLogicalLines) {
  const auto& [c, piece] = GetParam();
  std::vector<size_t> nul_lines;
  auto on_nul = [&nul_lines](size_t line_number) { nul_lines.push_back(line_number); };
  int reads_after_end = 0;
  LineReader reader =
      piece == kWhole
          ? LineReader(c.text, on_nul)
          : LineReader(std::make_unique<test::PiecewiseInput>(c.text, piece, &reads_after_end),
                       on_nul);
  L lines;
  std::string line;
  while (reader.Next(&line)) lines.push_back(line);
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(nul_lines, c.nul_lines);
  // The end is final (and a file is not asked again).
  EXPECT_FALSE(reader.Next(&line));
  EXPECT_TRUE(line.empty());
  EXPECT_EQ(reads_after_end, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineReaderTest,
    ::testing::Combine(
        ::testing::Values(
            LineCase{"Empty", "", {}},
            LineCase{"EmptyLinesAreLines", "\n\nx\n", {"", "", "x"}},
            LineCase{"LastLineWithoutLineFeed", "a\nbc", {"a", "bc"}},
            LineCase{"CarriageReturnLineFeed", "a\r\nb\r\n", {"a", "b"}},
            LineCase{"CarriageReturnAloneKept", "a\rb\r\nc\r", {"a\rb", "c\r"}},
            LineCase{"TrailingWhiteSpaceKept", "x = a \t\n", {"x = a \t"}},
            LineCase{"BackslashJoinsKeepingBlanks", "a \\\n  b\n", {"a   b"}},
            LineCase{"AmpersandWithTrailingBlanks", "a &   \nb\n", {"a b"}},
            LineCase{"ContinuationWithCarriageReturn", "a \\\r\nb&\t\r\nc\r\n", {"a bc"}},
            LineCase{"TwoBackslashesDoNotContinue", "a\\\\\nb\n", {"a\\\\", "b"}},
            LineCase{"BackslashBeforeAmpersandStopsIt", "a\\&\nb\n", {"a\\&", "b"}},
            LineCase{"WhiteSpaceOnlyNeverContinues", "  \t\nb\n", {"  \t", "b"}},
            LineCase{"LoneContinuationCharacterContinues", "&\nb\n", {"b"}},
            LineCase{"ChainOfContinuations", "a\\\nb&\nc\nd\n", {"abc", "d"}},
            LineCase{"ContinuationAtEndOfText", "a b \\\n", {"a b "}},
            LineCase{"ContinuationAtEndWithoutLineFeed", "x&", {"x"}},
            LineCase{"ContinuedIntoEmptyLine", "a \\\n\nb\n", {"a ", "b"}},
            LineCase{"NulCutsThePhysicalLine",
                     std::string("a\0b\nc\0\r\nd\0", 10), {"a", "c", "d"}, {1, 2, 3}},
            // The backslash after the NUL is cut off with the rest, so the
            // line does not continue; the lines are counted physically.
            LineCase{"NulCutLineNoLongerContinues",
                     std::string("x \\\ny\0z\\\nw\n", 11), {"x y", "w"}, {2}},
            LineCase{"LongLinesComeBackWhole",
                     kLong + "\n" + std::string(200, 'z') + "\n" + kLong,
                     {kLong, std::string(200, 'z'), kLong}},
            LineCase{"LineFillingTheBuffer", kBuffer + "\n" + kBuffer + kBuffer + "\nb",
                     {kBuffer, kBuffer + kBuffer, "b"}},
            LineCase{"ContinuationsAcrossLongLines", kLong + "\\\n" + kLong + "&\nb\n",
                     {kLong + kLong + "b"}},
            // Where the first read of a file ends: a line end split there,
            // the start of its line moved to the front of the buffer, and a
            // NUL right behind it.
            LineCase{"LineEndAtTheEndOfTheFirstRead",
                     "ab\n" + kBuffer.substr(4) + "\r\n" + std::string("q\0r\nlast", 8),
                     {"ab", kBuffer.substr(4), "q", "last"}, {3}}),
        ::testing::ValuesIn(kPieces)),
    [](const ::testing::TestParamInfo<std::tuple<LineCase, size_t>>& case_info) {
      const size_t piece = std::get<1>(case_info.param);
      const std::string form = piece == kWhole    ? "Whole"
                               : piece == kAsAsked ? "AsAsked"
                                                   : "Pieces" + std::to_string(piece);
      return std::string(std::get<0>(case_info.param).name) + "_" + form;
    });

}  // namespace
}  // namespace vanto
