// Hands out the logical lines of a makefile's text: physical lines of any
// length without their line end, joined with the following ones when they
// end in a continuation character ('&' or a backslash). A physical line
// holding a NUL byte ends at it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace vanto {

class LineReader {
 public:
  // Told the number (from 1) of each physical line cut at a NUL byte.
  using NulReport = std::function<void(size_t line_number)>;

  // The reader works on the whole text of one makefile.
  explicit LineReader(std::string_view text, NulReport on_nul = nullptr)
      : text_(text), on_nul_(std::move(on_nul)) {}
  // The next logical line, or false at the end of the text.
  bool Next(std::string* line);

 private:
  // Appends the next physical line; false when the text has ended.
  bool AppendPhysicalLine(std::string* line);

  std::string_view text_;
  NulReport on_nul_;
  size_t pos_ = 0;
  size_t line_number_ = 0;  // of the physical line read last
};

}  // namespace vanto
