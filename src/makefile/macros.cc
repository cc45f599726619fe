#include "makefile/macros.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "makefile/diag.h"
#include "makefile/substitution.h"
#include "makefile/words.h"

namespace vanto {

Macro* Macros::Enter(std::string_view name) {
  return tables_.EnterMacro(name, [this](const std::string& n) {
    // Where names match regardless of case, the variable read may be one
    // whose export is still pending.
    ExportPending();
    return env_.GetEnv(n);
  });
}

namespace {

// The first '=' outside a bracketed reference: the '=' of a substitution
// reference such as $(SRCS:.c=.o) makes no assignment of a rule line.
size_t FindOperator(std::string_view text) {
  size_t equals = text.find('=');
  for (size_t i = 0;;) {
    const size_t dollar = text.find('$', i);
    if (dollar >= equals) return equals;  // also when neither is there
    i = dollar + 1;
    if (i >= text.size()) return equals;
    const char open = text[i];
    if (open == '$') {
      ++i;  // a dollar sign
    } else if (open == '(' || open == '{') {
      const size_t close = text.find(open == '(' ? ')' : '}', i + 1);
      if (close == std::string_view::npos) return equals;
      i = close + 1;
      if (equals < i) equals = text.find('=', i);
    }
  }
}

// An assignment cut into its parts.
struct Assignment {
  enum class Op { kSet, kAppend, kIfUnset, kImmediate, kShell };
  std::string_view name;
  Op op = Op::kSet;
  std::string_view value;
};

// The parts of an assignment; none when the text holds no '='.
std::optional<Assignment> CutAssignment(std::string_view text) {
  using Op = Assignment::Op;
  const size_t equals = FindOperator(text);
  if (equals == std::string_view::npos) return std::nullopt;
  Assignment a;
  size_t op = equals;
  if (equals > 0) {
    switch (text[equals - 1]) {
      case '+': a.op = Op::kAppend; break;
      case '?': a.op = Op::kIfUnset; break;
      case '!': a.op = Op::kShell; break;
      case ':': a.op = Op::kImmediate; break;
      default: break;
    }
    if (a.op != Op::kSet) --op;
    if (a.op == Op::kImmediate && op > 0 && text[op - 1] == ':') --op;  // "::="
  }
  size_t name_end = 0;
  while (name_end < op && !IsWhite(text[name_end])) ++name_end;
  size_t value_start = equals + 1;
  while (value_start < text.size() && IsWhite(text[value_start])) ++value_start;
  if (equals == 0 || op == 0) Fatal("Badly formed macro");
  a.name = text.substr(0, name_end);
  a.value = text.substr(value_start);
  return a;
}

// A command's output as one line: the line end at its end goes, the
// others become blanks.
std::string OutputAsLine(std::string output) {
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (!output.empty() && output.back() == '\r') output.pop_back();
  std::string line;
  line.reserve(output.size());
  for (size_t i = 0; i < output.size(); ++i) {
    if (output[i] == '\r' && i + 1 < output.size() && output[i + 1] == '\n') continue;
    line.push_back(output[i] == '\n' ? ' ' : output[i]);
  }
  return line;
}

}  // namespace

bool Macros::Assign(std::string_view text) {
  using Op = Assignment::Op;
  const std::optional<Assignment> a = CutAssignment(text);
  if (!a) return false;
  Macro* m = Enter(a->name);
  switch (a->op) {
    case Op::kSet: Set(m, a->value); break;
    case Op::kAppend:
      // "+=" puts the text right behind the old value, without a blank; a
      // simple value stays simple.
      Append(m, m->simple ? std::string_view(Expand(a->value)) : a->value);
      break;
    case Op::kIfUnset:
      if (!m->value.empty()) break;
      // The command line's value is given later; what is read meanwhile sees it.
      if (const auto given = command_line_.find(m->name); given != command_line_.end()) {
        Set(m, given->second);
      } else {
        Set(m, a->value);
      }
      break;
    case Op::kImmediate: Set(m, Expand(a->value), true); break;
    case Op::kShell: {
      if (!command_output_) Fatal("No command processor to run: " + std::string(a->value));
      Set(m, OutputAsLine(command_output_(Expand(a->value))), true);
      break;
    }
  }
  return true;
}

void Macros::NoteCommandLine(const std::vector<std::string>& words) {
  for (const std::string& word : words) {
    if (const std::optional<Assignment> a = CutAssignment(word)) {
      command_line_[std::string(a->name)] = std::string(a->value);
    }
  }
}

void Macros::Set(std::string_view name, std::string_view value) { Set(Enter(name), value); }

void Macros::Set(Macro* m, std::string_view value, bool simple) {
  if (!settings_.assign_overrides_env && m->from_env) return;
  m->value = std::string(value);
  m->simple = simple;
  if (!m->from_env) return;
  // The environment sees the assignments in the order they were made.
  ExportPending();
  Export(m);
}

void Macros::Append(Macro* m, std::string_view text) {
  if (!settings_.assign_overrides_env && m->from_env) return;
  m->value.append(text);
  if (!m->from_env) return;
  // Traced assignments are exported one by one, so that each trace line shows
  // the variable as it stands after that assignment.
  if (settings_.debug_level >= 1) {
    ExportPending();
    Export(m);
    return;
  }
  // Setting the variable on every append would copy the whole value each
  // time (and the C library keeps every copy).
  if (std::find(pending_exports_.begin(), pending_exports_.end(), m) == pending_exports_.end()) {
    pending_exports_.push_back(m);
  }
}

void Macros::ExportPending() {
  if (pending_exports_.empty()) return;
  const std::vector<Macro*> pending = std::move(pending_exports_);
  pending_exports_.clear();
  for (const Macro* m : pending) Export(m);
}

void Macros::Export(const Macro* m) {
  if (!env_.SetEnv(m->name, m->value)) Fatal("*** Environment allocation error.");
  if (settings_.debug_level >= 1) {
    const std::string now = env_.GetEnv(m->name).value_or("");
    std::printf("*** set %s=%s\n", m->name.c_str(), now.c_str());
  }
}

// Appends the expansion of text to *out; what this call wrote starts at the
// size *out had on entry.
void Macros::ExpandInto(std::string_view text, std::string* out) {
  const size_t start = out->size();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const size_t dollar = text.find('$', i);
    if (dollar == std::string_view::npos) {
      out->append(text.substr(i));
      return;
    }
    out->append(text.substr(i, dollar - i));
    if (dollar + 1 >= n) return;  // a lone '$' at the end expands to nothing
    std::string_view name;
    const char open = text[dollar + 1];
    const bool bracketed = open == '(' || open == '{';
    if (bracketed) {
      const size_t close = text.find(open == '(' ? ')' : '}', dollar + 2);
      if (close == std::string_view::npos) Fatal("Improper macro.\n" + out->substr(start));
      name = text.substr(dollar + 2, close - dollar - 2);
      i = close + 1;
    } else {
      name = text.substr(dollar + 1, 1);
      i = dollar + 2;
    }
    Macro* m = Enter(name);
    if (m->value.empty()) {
      // "$$" is a dollar sign, unless a macro named '$' has a value.
      if (!bracketed && open == '$') {
        out->push_back('$');
        continue;
      }
      // $(NAME:from=to), unless a macro has that whole name.
      if (bracketed) {
        if (const std::optional<Substitution> sub = ParseSubstitution(name)) {
          std::string value;
          ExpandValueInto(Enter(sub->name), &value);
          AppendSubstituted(value, *sub, out);
          continue;
        }
      }
    }
    ExpandValueInto(m, out);
  }
}

void Macros::ExpandValueInto(Macro* m, std::string* out) {
  // A value without references needs no guard against recursion.
  if (m->simple || m->value.find('$') == std::string::npos) {
    out->append(m->value);
    return;
  }
  if (m->expanding) Fatal("Recursive macro: " + m->name);
  m->expanding = true;
  ExpandInto(m->value, out);
  m->expanding = false;
}

std::string Macros::Expand(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  ExpandInto(text, &out);
  return out;
}

}  // namespace vanto
