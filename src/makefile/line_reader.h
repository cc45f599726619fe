// Hands out the logical lines of a makefile's text: physical lines of any
// length without their line end, joined with the following ones when they
// end in a continuation character ('&' or a backslash). A physical line
// holding a NUL byte ends at it. The text is either whole in memory or read
// from a file a piece at a time into one buffer, which grows only to hold a
// physical line longer than itself.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/input_file.h"

namespace vanto {

class LineReader {
 public:
  // Told the number (from 1) of each physical line cut at a NUL byte.
  using NulReport = std::function<void(size_t line_number)>;

  // Reads a text that is whole in memory; it must outlive the reader.
  explicit LineReader(std::string_view text, NulReport on_nul = nullptr);
  // Reads an open file to its end, a piece at a time; the file is closed
  // as soon as its text has ended.
  explicit LineReader(std::unique_ptr<InputFile> file, NulReport on_nul = nullptr);

  // The next logical line, or false at the end of the text.
  bool Next(std::string* line);
  // The number (from 1) of the physical line where the last logical line began.
  size_t line_number() const { return first_line_number_; }

 private:
  // The size of the pieces asked of a file. The buffer grows beyond it only
  // for a physical line that does not fit, and then stays that large.
  static constexpr size_t kPieceSize = size_t{64} << 10;

  // Appends the next physical line; false when the text has ended.
  bool AppendPhysicalLine(std::string* line);
  // Where the next line feed stands in the unread text, reading more of
  // the file until one comes; npos when the text ends first.
  size_t FindLineFeed();
  // Reads more of the file behind the unread text; false at its end.
  bool ReadMore();

  // The text not handed out yet, from the start of a physical line: the
  // rest of a text in memory, or what the buffer holds of a file.
  std::string_view unread_;
  std::unique_ptr<InputFile> file_;  // null for a text in memory and once a file has ended
  std::unique_ptr<char[]> buffer_;   // made at the first read, never filled with zeros
  size_t buffer_size_ = 0;
  NulReport on_nul_;
  size_t line_number_ = 0;        // of the physical line read last
  size_t first_line_number_ = 0;  // of the first physical line of the last logical line
};

}  // namespace vanto
