#include "makefile/line_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "makefile/words.h"

namespace vanto {

LineReader::LineReader(std::string_view text, NulReport on_nul)
    : unread_(text), on_nul_(std::move(on_nul)) {}

LineReader::LineReader(std::unique_ptr<InputFile> file, NulReport on_nul)
    : file_(std::move(file)), on_nul_(std::move(on_nul)) {}

bool LineReader::ReadMore() {
  if (file_ == nullptr) return false;
  const size_t kept = unread_.size();
  if (kept == buffer_size_) {
    // The first read, or a physical line that fills the whole buffer.
    const size_t size = std::max(kPieceSize, buffer_size_ * 2);
    std::unique_ptr<char[]> larger = std::make_unique_for_overwrite<char[]>(size);
    if (kept > 0) std::memcpy(larger.get(), unread_.data(), kept);
    buffer_ = std::move(larger);
    buffer_size_ = size;
  } else if (kept > 0 && unread_.data() != buffer_.get()) {
    // The start of the line moves to the front, making room behind it.
    std::memmove(buffer_.get(), unread_.data(), kept);
  }
  const size_t got = file_->Read(buffer_.get() + kept, buffer_size_ - kept);
  unread_ = std::string_view(buffer_.get(), kept + got);
  // At the end the file is closed and not asked again.
  if (got == 0) file_.reset();
  return got > 0;
}

size_t LineReader::FindLineFeed() {
  size_t searched = 0;  // how much of the unread text holds no line feed
  for (;;) {
    const size_t newline = unread_.find('\n', searched);
    if (newline != std::string_view::npos) return newline;
    searched = unread_.size();
    if (!ReadMore()) return std::string_view::npos;
  }
}

bool LineReader::AppendPhysicalLine(std::string* line) {
  const size_t newline = FindLineFeed();
  if (unread_.empty()) return false;
  size_t end = newline == std::string_view::npos ? unread_.size() : newline;
  const size_t next = newline == std::string_view::npos ? unread_.size() : newline + 1;
  // A carriage return right before the line feed belongs to the line end.
  if (newline != std::string_view::npos && end > 0 && unread_[end - 1] == '\r') --end;
  ++line_number_;
  // What stands after a NUL would be echoed but never reach a command, which
  // sees the text only up to it; so the line ends there.
  const size_t nul = unread_.substr(0, end).find('\0');
  if (nul != std::string_view::npos) {
    end = nul;
    if (on_nul_) on_nul_(line_number_);
  }
  line->append(unread_.substr(0, end));
  unread_.remove_prefix(next);
  return true;
}

bool LineReader::Next(std::string* line) {
  line->clear();
  if (!AppendPhysicalLine(line)) return false;
  first_line_number_ = line_number_;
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
