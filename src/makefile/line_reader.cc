#include "makefile/line_reader.h"

#include "makefile/words.h"

namespace vanto {

bool LineReader::AppendPhysicalLine(std::string* line) {
  if (pos_ >= text_.size()) return false;
  const size_t newline = text_.find('\n', pos_);
  size_t end = newline == std::string_view::npos ? text_.size() : newline;
  const size_t next = newline == std::string_view::npos ? text_.size() : newline + 1;
  // A carriage return right before the line feed belongs to the line end.
  if (newline != std::string_view::npos && end > pos_ && text_[end - 1] == '\r') --end;
  ++line_number_;
  // What stands after a NUL would be echoed but never reach a command, which
  // sees the text only up to it; so the line ends there.
  const size_t nul = text_.substr(pos_, end - pos_).find('\0');
  if (nul != std::string_view::npos) {
    end = pos_ + nul;
    if (on_nul_) on_nul_(line_number_);
  }
  line->append(text_.substr(pos_, end - pos_));
  pos_ = next;
  return true;
}

bool LineReader::Next(std::string* line) {
  line->clear();
  if (!AppendPhysicalLine(line)) return false;
  for (;;) {
    size_t last = line->size();
    while (last > 0 && IsWhite((*line)[last - 1])) --last;
    if (last == 0) return true;  // empty or only white space: never continues
    const char c = (*line)[last - 1];
    // A doubled backslash is a literal one and does not continue the line.
    const bool continues = (c == '&' || c == '\\') && (last < 2 || (*line)[last - 2] != '\\');
    if (!continues) return true;
    // The continuation character and the blanks after it go; the next
    // physical line is joined without a separator.
    line->resize(last - 1);
    if (!AppendPhysicalLine(line)) return true;
  }
}

}  // namespace vanto
