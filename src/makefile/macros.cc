#include "makefile/macros.h"

#include <cstdio>

#include "driver/diag.h"
#include "driver/run.h"
#include "makefile/words.h"

namespace vanto {

Macro* EnterMacro(Run& run, std::string_view name) {
  return run.tables.EnterMacro(name, [&run](const std::string& n) { return run.os.GetEnv(n); });
}

bool AssignMacro(Run& run, std::string_view text) {
  const size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  const bool append = equals > 0 && text[equals - 1] == '+';
  const size_t op = append ? equals - 1 : equals;
  size_t name_end = 0;
  while (name_end < op && !IsWhite(text[name_end])) ++name_end;
  size_t value_start = equals + 1;
  while (value_start < text.size() && IsWhite(text[value_start])) ++value_start;
  if (equals == 0 || op == 0) Fatal("Badly formed macro");
  const std::string_view name = text.substr(0, name_end);
  const std::string_view value = text.substr(value_start);
  if (append) {
    Macro* m = EnterMacro(run, name);
    if (m->value) {
      SetMacro(run, name, *m->value + std::string(value));
      return true;
    }
  }
  SetMacro(run, name, value);
  return true;
}

void SetMacro(Run& run, std::string_view name, std::string_view value) {
  Macro* m = EnterMacro(run, name);
  if (!run.settings.assign_overrides_env && m->from_env) return;
  if (value.empty()) {
    m->value.reset();
  } else {
    m->value = std::string(value);
  }
  if (!m->from_env) return;
  if (!run.os.SetEnv(m->name, std::string(value))) Fatal("*** Environment allocation error.");
  if (run.settings.debug_level >= 1) {
    const std::string now = run.os.GetEnv(m->name).value_or("");
    std::printf("*** set %s=%s\n", m->name.c_str(), now.c_str());
  }
}

namespace {

// Appends the expansion of text to *out; what this call wrote starts at
// the size *out had on entry.
void ExpandInto(Run& run, std::string_view text, std::string* out) {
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
    if (open == '(' || open == '{') {
      const size_t close = text.find(open == '(' ? ')' : '}', dollar + 2);
      if (close == std::string_view::npos) Fatal("Improper macro.\n" + out->substr(start));
      name = text.substr(dollar + 2, close - dollar - 2);
      i = close + 1;
    } else {
      name = text.substr(dollar + 1, 1);
      i = dollar + 2;
    }
    Macro* m = EnterMacro(run, name);
    if (!m->value) continue;
    if (m->value->find('$') == std::string::npos) {
      out->append(*m->value);
      continue;
    }
    if (m->expanding) Fatal("Recursive macro: " + m->name);
    m->expanding = true;
    ExpandInto(run, *m->value, out);
    m->expanding = false;
  }
}

}  // namespace

std::string ExpandMacros(Run& run, std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  ExpandInto(run, text, &out);
  return out;
}

}  // namespace vanto
