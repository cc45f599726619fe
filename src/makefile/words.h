// Splits texts into words at white space. Single or double quotes hold
// white space inside a word and stay part of it; an unclosed quote runs to
// the end of the text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vanto {

// White space in makefiles and commands: the bytes 32 and 9 to 13.
constexpr bool IsWhite(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Hands out the words of one text, one per call.
class WordCursor {
 public:
  explicit WordCursor(std::string_view text) : text_(text) {}
  // The next word, or false when none remains.
  bool Next(std::string_view* word);
  // What follows the last word handed out.
  std::string_view rest() const { return text_.substr(pos_); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

std::vector<std::string> SplitWords(std::string_view text);

}  // namespace vanto
