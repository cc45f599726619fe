#include "makefile/words.h"

namespace vanto {

bool WordCursor::Next(std::string_view* word) {
  const size_t n = text_.size();
  while (pos_ < n && IsWhite(text_[pos_])) ++pos_;
  if (pos_ >= n) return false;
  const size_t start = pos_;
  while (pos_ < n && !IsWhite(text_[pos_])) {
    const char c = text_[pos_];
    if (c == '"' || c == '\'') {
      // A quoted stretch keeps its white space; the quotes stay in the word.
      const size_t close = text_.find(c, pos_ + 1);
      pos_ = close == std::string_view::npos ? n : close + 1;
    } else {
      ++pos_;
    }
  }
  *word = text_.substr(start, pos_ - start);
  if (pos_ < n) ++pos_;  // the one white-space character that ended the word
  return true;
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  WordCursor cursor(text);
  std::string_view word;
  while (cursor.Next(&word)) words.emplace_back(word);
  return words;
}

}  // namespace vanto
