/*
 * Splits a reference into views of its name, `from` and `to`, then rewrites a value word by word
 * onto the end of the caller's string. The views copy nothing, so the reference text must outlive
 * them.
 */
#include "makefile/substitution.h"

#include "makefile/words.h"

namespace vanto {

namespace {

// Appends the word rewritten, or as it is when it does not match.
void AppendWord(std::string_view word, const Substitution& s, std::string* out) {
  const size_t percent = s.from.find('%');
  if (percent == std::string_view::npos) {
    // The size test keeps the subtraction from wrapping; an empty `from` matches every word, so
    // `to` is added to each.
    if (word.size() >= s.from.size() && word.substr(word.size() - s.from.size()) == s.from) {
      out->append(word.substr(0, word.size() - s.from.size()));
      out->append(s.to);
    } else {
      out->append(word);
    }
    return;
  }
  const std::string_view prefix = s.from.substr(0, percent);
  const std::string_view suffix = s.from.substr(percent + 1);
  // Prefix and suffix may not overlap: "ab%ba" rejects "aba", as 3 < 4.
  if (word.size() < prefix.size() + suffix.size() || word.substr(0, prefix.size()) != prefix ||
      word.substr(word.size() - suffix.size()) != suffix) {
    out->append(word);
    return;
  }
  // For "%.c=obj/%.o", "main.c" leaves the stem "main" and yields "obj/main.o".
  const std::string_view stem =
      word.substr(prefix.size(), word.size() - prefix.size() - suffix.size());
  const size_t to_percent = s.to.find('%');
  if (to_percent == std::string_view::npos) {
    out->append(s.to);
    return;
  }
  out->append(s.to.substr(0, to_percent));
  out->append(stem);
  // Further '%' characters in `to` stay literal.
  out->append(s.to.substr(to_percent + 1));
}

}  // namespace

std::optional<Substitution> ParseSubstitution(std::string_view reference) {
  const size_t colon = reference.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Only an '=' behind the colon counts: "A=B:c" gives none.
  const size_t equals = reference.find('=', colon + 1);
  if (equals == std::string_view::npos) return std::nullopt;
  return Substitution{reference.substr(0, colon), reference.substr(colon + 1, equals - colon - 1),
                      reference.substr(equals + 1)};
}

void AppendSubstituted(std::string_view value, const Substitution& substitution, std::string* out) {
  size_t i = 0;
  while (i < value.size()) {
    if (IsWhite(value[i])) {
      out->push_back(value[i++]);
      continue;
    }
    // Quotes do not hold white space together here, unlike in WordCursor.
    size_t end = i;
    while (end < value.size() && !IsWhite(value[end])) ++end;
    AppendWord(value.substr(i, end - i), substitution, out);
    i = end;
  }
}

}  // namespace vanto
