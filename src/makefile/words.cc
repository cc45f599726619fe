#include "makefile/words.h"

#include <array>

namespace vanto {

namespace {

// The bytes that end a run of plain word characters: white space and quotes.
constexpr std::array<bool, 256> kStops = [] {
  std::array<bool, 256> stops{};
  for (size_t c = 0; c < stops.size(); ++c) {
    stops[c] = IsWhite(static_cast<char>(c)) || c == '"' || c == '\'';
  }
  return stops;
}();

}  // namespace

bool WordCursor::Next(std::string_view* word) {
  const size_t n = text_.size();
  while (pos_ < n && IsWhite(text_[pos_])) ++pos_;
  if (pos_ >= n) return false;
  const size_t start = pos_;
  for (;;) {
    while (pos_ < n && !kStops[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    if (pos_ >= n || IsWhite(text_[pos_])) break;
    // A quoted stretch keeps its white space; the quotes stay in the word.
    const size_t close = text_.find(text_[pos_], pos_ + 1);
    pos_ = close == std::string_view::npos ? n : close + 1;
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
