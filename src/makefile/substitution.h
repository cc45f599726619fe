// Substitution references: $(NAME:from=to) stands for the value of NAME with
// the ending `from` of each blank-separated word replaced by `to`, as in
// $(SRCS:.c=.o). With a '%' in `from` the words are matched against that
// pattern instead, and the '%' of `to` stands for what the '%' matched, as
// in $(SRCS:%.c=obj/%.o).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vanto {

struct Substitution {
  std::string_view name;  // the macro whose value is rewritten
  std::string_view from;
  std::string_view to;
};

// The parts of a bracketed reference name such as "SRCS:.c=.o", or none
// when it holds no ':' followed by a '='.
std::optional<Substitution> ParseSubstitution(std::string_view reference);

// Appends the value with each word rewritten; the white space between the
// words stays as it is.
void AppendSubstituted(std::string_view value, const Substitution& substitution, std::string* out);

}  // namespace vanto
