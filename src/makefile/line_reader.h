// Hands out the logical lines of a makefile's text: physical lines of any
// length without their line end, joined with the following ones when they
// end in a continuation character ('&' or a backslash).
#pragma once

#include <string>
#include <string_view>

namespace vanto {

class LineReader {
 public:
  // The reader works on the whole text of one makefile.
  explicit LineReader(std::string_view text) : text_(text) {}
  // The next logical line, or false at the end of the text.
  bool Next(std::string* line);

 private:
  // Appends the next physical line; false when the text has ended.
  bool AppendPhysicalLine(std::string* line);

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace vanto
