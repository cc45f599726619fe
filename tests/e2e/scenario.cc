/*
 * Turns scenario text files into Case records and compares a program's output with the lines a
 * case expects. ReadScenarioDir reads the files of a folder in name order through ReadScenarioFile
 * and gives the cases their test names. Mistakes in a file do not stop the reading; they are kept
 * in the parse_error of a case. The {{...}} markers stay in the records as written, except
 * {{TEXT:NAME}}, which is resolved while reading; ExpandSetup and MakeMatcher replace the others
 * later, when the folder and the binary of a run are known.
 */
#include "scenario.h"

#include "run_program.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>

namespace vanto_e2e {
namespace {

bool StartsWith(const std::string& s, const std::string& prefix) {
  // A string shorter than the prefix compares unequal, so callers need no length check.
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  size_t pos = 0;
  // The search goes on behind the inserted text, so a replacement that contains `from` cannot loop
  // forever. `from` must not be empty.
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

bool IsHeader(const std::string& line) {
  // The space belongs to the marker: a line of bare dashes is ordinary body text, while a body
  // line starting with "--- " ends the body.
  return StartsWith(line, "=== ") || StartsWith(line, "--- ");
}

// These directives take the lines up to the next header as their body; all others are complete on
// their own line.
bool IsBodyDirective(const std::string& word) {
  return word == "file" || word == "file-noeol" || word == "exec" || word == "stdout" ||
         word == "stderr" || word == "content";
}

// Splits "word rest" into the word and the trimmed rest.
std::pair<std::string, std::string> SplitFirst(const std::string& text) {
  std::string t = Trim(text);
  size_t sp = t.find_first_of(" \t");
  if (sp == std::string::npos) return {t, ""};
  return {t.substr(0, sp), Trim(t.substr(sp))};
}

// Each run of other characters becomes one underscore, with none at either end: "a -- b!" gives
// "a_b". Text without a letter or digit gives "unnamed".
std::string Sanitize(const std::string& s) {
  std::string out;
  bool under = false;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
      under = false;
    } else if (!under && !out.empty()) {
      out += '_';
      under = true;
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "unnamed" : out;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

}  // namespace

// An unreadable file yields a single case carrying the error, so it surfaces as a failing case and
// not as an empty list.
std::vector<Case> ReadScenarioFile(const std::string& path, const std::string& display_name,
                                   const std::string& system) {
  std::vector<Case> cases;
  std::ifstream in(path);
  if (!in) {
    Case c;
    c.file = display_name;
    c.name = "unreadable";
    c.parse_error = "cannot read " + path;
    cases.push_back(c);
    return cases;
  }
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);

  // Points into `cases`, whose growth can move its elements; every push_back must therefore be
  // followed by setting this again.
  Case* current = nullptr;
  // Bodies are expanded while they are read, so a text block has to stand before its first use.
  std::map<std::string, std::vector<std::string>> texts;
  // Records a mistake at a line index counted from 0. Outside a case it adds a placeholder case to
  // hold the message, and that one stays current for what follows. Only the first message of a
  // case is kept, since later ones are often its consequences.
  auto error = [&](size_t index, const std::string& message) {
    std::string text = display_name + ":" + std::to_string(index + 1) + ": " + message;
    if (current == nullptr) {
      Case c;
      c.file = display_name;
      c.name = "format error line " + std::to_string(index + 1);
      c.line = static_cast<int>(index + 1);
      cases.push_back(c);
      current = &cases.back();
    }
    if (current->parse_error.empty()) current->parse_error = text;
  };

  size_t i = 0;
  while (i < lines.size()) {
    const std::string& l = lines[i];
    if (StartsWith(l, "=== case:")) {
      Case c;
      c.file = display_name;
      c.name = Trim(l.substr(9));
      c.line = static_cast<int>(i + 1);
      cases.push_back(c);
      current = &cases.back();
    }
    if (!l.empty() && std::isspace(static_cast<unsigned char>(l.back()))) {
      error(i, "trailing white space; write {{SP}}, {{TAB}} or end the line with {{EOL}}");
    }
    // Tested a second time because the case has to exist before the white space check above: a
    // mistake in the header line is then charged to the new case and not to the one before.
    if (StartsWith(l, "=== case:")) {
      ++i;
      continue;
    }
    if (!IsHeader(l)) {
      // Between sections only blank lines and lines starting with # may stand.
      if (!Trim(l).empty() && !StartsWith(l, "#")) error(i, "text outside a section: " + l);
      ++i;
      continue;
    }
    if (StartsWith(l, "=== text:")) {
      // A named block of lines, used in later bodies as a line {{TEXT:NAME}}.
      std::string name = Trim(l.substr(9));
      std::vector<std::string> body;
      ++i;
      while (i < lines.size() && !IsHeader(lines[i])) {
        if (!lines[i].empty() && std::isspace(static_cast<unsigned char>(lines[i].back()))) {
          error(i, "trailing white space; write {{SP}}, {{TAB}} or end the line with {{EOL}}");
        }
        body.push_back(lines[i++]);
      }
      while (!body.empty() && body.back().empty()) body.pop_back();
      texts[name] = body;
      // A text block ends the case before it; directives after the block need a new case header
      // first.
      current = nullptr;
      continue;
    }
    // Case and text headers are already dealt with, so a "=== " line that gets here is of an
    // unknown kind.
    if (current == nullptr || StartsWith(l, "=== ")) {
      error(i, "directive outside a case: " + l);
      ++i;
      continue;
    }
    auto [word, rest] = SplitFirst(l.substr(4));
    // "--- windows: DIRECTIVE" and "--- posix: DIRECTIVE" hold only on that
    // system, where they replace what the plain directive says.
    bool overlay = false;
    bool other_system = false;
    if (word == "posix:" || word == "windows:") {
      overlay = true;
      // The colon is cut off for the comparison: "posix:" is compared as "posix".
      other_system = word.substr(0, word.size() - 1) != system;
      std::tie(word, rest) = SplitFirst(rest);
    }
    size_t header = i;
    ++i;
    if (other_system) {
      while (i < lines.size() && !IsHeader(lines[i])) ++i;
      continue;
    }
    if (IsBodyDirective(word)) {
      std::vector<std::string> body;
      while (i < lines.size() && !IsHeader(lines[i])) {
        if (!lines[i].empty() && std::isspace(static_cast<unsigned char>(lines[i].back()))) {
          error(i, "trailing white space; write {{SP}}, {{TAB}} or end the line with {{EOL}}");
        }
        body.push_back(lines[i]);
        ++i;
      }
      // Blank lines before the next case or the end of the file are only spacing and are dropped.
      // Before another "--- " directive they count as content.
      if (i >= lines.size() || StartsWith(lines[i], "=== ")) {
        while (!body.empty() && body.back().empty()) body.pop_back();
      }
      std::vector<std::string> expanded;
      for (const auto& b : body) {
        // The marker must fill the whole line and have a name: 7 characters stand before it and 2
        // after, so {{TEXT:usage}}, 14 long, gives the 5 characters from position 7. Inserted
        // lines are not searched for further markers.
        if (StartsWith(b, "{{TEXT:") && b.size() > 9 && b.substr(b.size() - 2) == "}}") {
          auto it = texts.find(b.substr(7, b.size() - 9));
          if (it == texts.end()) {
            error(header, "unknown text block in " + b);
          } else {
            expanded.insert(expanded.end(), it->second.begin(), it->second.end());
          }
        } else {
          expanded.push_back(b);
        }
      }
      body = expanded;
      if (word == "file" || word == "exec" || word == "file-noeol") {
        if (rest.empty()) error(header, "missing path");
        std::string text = JoinLines(body);
        // JoinLines ends every line with a newline; dropping the last one gives a file whose final
        // line is unfinished. An empty body has none to drop.
        if (word == "file-noeol" && !text.empty()) text.pop_back();
        auto same = std::find_if(current->files.begin(), current->files.end(),
                                 [&](const FileSetup& f) { return f.path == rest; });
        // The overlay has to follow the plain directive, because it can only remove an entry that
        // is already there. Without an overlay a repeated path adds a second entry.
        if (overlay && same != current->files.end()) current->files.erase(same);
        current->files.push_back({rest, text, word == "exec"});
      } else if (word == "stdout") {
        // Assigned as a whole, so a later directive replaces an earlier one and an overlay needs
        // no handling of its own.
        current->expected_stdout = body;
      } else if (word == "stderr") {
        current->expected_stderr = body;
      } else {
        if (rest.empty()) error(header, "missing path");
        if (overlay) {
          // Only content checks of this path give way; checks of its existence or times stay.
          std::erase_if(current->checks, [&](const Check& k) {
            return k.kind == CheckKind::kContent && k.path == rest;
          });
        }
        current->checks.push_back({CheckKind::kContent, rest, JoinLines(body),
                                   static_cast<int>(header + 1)});
      }
      continue;
    }
    int line_no = static_cast<int>(header + 1);
    if (word == "dir") {
      current->dirs.push_back(rest);
    } else if (word == "stamp" || word == "mtime" || word == "mtime-after" ||
               word == "mtime-before") {
      // Everything after the path is the time, inner spaces included; it is stored here as text
      // without being interpreted.
      auto [p, when] = SplitFirst(rest);
      if (p.empty() || when.empty()) error(header, word + " needs a path and a time");
      if (word == "stamp") {
        current->stamps.push_back({p, when});
      } else {
        CheckKind kind = word == "mtime"         ? CheckKind::kMtime
                         : word == "mtime-after" ? CheckKind::kMtimeAfter
                                                 : CheckKind::kMtimeBefore;
        current->checks.push_back({kind, p, when, line_no});
      }
    } else if (word == "env") {
      // Split at the first equals sign: A=b=c sets A to "b=c", and A= sets it to an empty value.
      size_t eq = rest.find('=');
      if (eq == std::string::npos || eq == 0) {
        error(header, "env needs NAME=VALUE");
      } else {
        current->env.push_back({rest.substr(0, eq), rest.substr(eq + 1)});
      }
    } else if (word == "unset") {
      if (rest.empty()) error(header, "unset needs a name");
      // nullopt tells removing a variable from setting it to an empty value. Both go into one
      // list, which keeps their order in the file.
      current->env.push_back({rest, std::nullopt});
    } else if (word == "posix-only" || word == "windows-only") {
      if (rest.empty()) error(header, word + " needs a reason");
      // The part before the dash, "posix" or "windows", has the same form as the system name.
      current->only_on = word.substr(0, word.find('-'));
      current->only_reason = rest;
    } else if (word == "cwd") {
      current->cwd = rest;
    } else if (word == "run") {
      // An overlay may replace the plain run line, but only when it comes after it; a plain run
      // line after another run line is an error.
      if (current->has_run && !overlay) error(header, "second run in one case");
      current->has_run = true;
      current->args_text = rest;
    } else if (word == "status") {
      // std::stoi throws when the text does not start with a number and when the number does not
      // fit an int; both end in the same message.
      try {
        current->expected_status = std::stoi(rest);
      } catch (...) {
        error(header, "status needs a number");
      }
    } else if (word == "exists") {
      current->checks.push_back({CheckKind::kExists, rest, "", line_no});
    } else if (word == "absent") {
      current->checks.push_back({CheckKind::kAbsent, rest, "", line_no});
    } else {
      error(header, "unknown directive: " + word);
    }
  }
  // Checked at the end because directives may come in different orders. A case that already has an
  // error keeps that one.
  for (auto& c : cases) {
    if (c.parse_error.empty() && !c.has_run) c.parse_error = "case has no --- run line";
    if (c.parse_error.empty() && !c.expected_status) c.parse_error = "case has no --- status line";
  }
  return cases;
}

std::vector<Case> ReadScenarioDir(const std::string& dir, const std::string& system) {
  std::vector<std::string> names;
  std::error_code ec;
  // With an error code passed, a folder that cannot be opened gives no entries instead of an
  // exception, and the result is empty.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (n.size() > 4 && n.substr(n.size() - 4) == ".txt") names.push_back(n);
  }
  // The order of a folder's entries is unspecified; sorting keeps the order of the cases and the
  // numbers added to repeated names the same from run to run.
  std::sort(names.begin(), names.end());
  std::vector<Case> all;
  std::map<std::string, int> used;
  for (const auto& n : names) {
    for (auto& c : ReadScenarioFile(dir + "/" + n, n, system)) {
      std::string base = Sanitize(n.substr(0, n.size() - 4)) + "_" + Sanitize(c.name);
      // Different names can become equal in Sanitize, so repeats are counted: the first "a_b"
      // keeps its name and the second becomes "a_b_2".
      int count = ++used[base];
      c.test_name = count == 1 ? base : base + "_" + std::to_string(count);
      all.push_back(c);
    }
  }
  return all;
}

// Splits at spaces and tabs, with single or double quotes holding a word together; there are no
// escapes. Quoted and plain parts that touch form one word: a"b c"d gives "ab cd". On an unclosed
// quote *error is set and the words finished so far are returned; otherwise *error is left alone.
std::vector<std::string> SplitArgs(const std::string& text, std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      size_t close = text.find(c, i + 1);
      if (close == std::string::npos) {
        *error = "unclosed quote in run line";
        return words;
      }
      word += text.substr(i + 1, close - i - 1);
      // Set even for an empty pair of quotes, which is how '' produces an empty argument.
      in_word = true;
      i = close;
    } else if (c == ' ' || c == '\t') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// The replacements run one after another over the whole text, so a value put in early is searched
// again for the markers that come later.
std::string ExpandSetup(const std::string& text, const std::string& dir, const std::string& vanto) {
  std::string out = text;
  // {{EOL}} only marks where a line ends; it is removed wherever it stands.
  out = ReplaceAll(out, "{{EOL}}", "");
  out = ReplaceAll(out, "{{DIR}}", dir);
  out = ReplaceAll(out, "{{VANTO}}", vanto);
  // The binary's folder, which also holds its default.mak.
  out = ReplaceAll(out, "{{BINDIR}}", vanto.substr(0, vanto.find_last_of("/\\")));
  out = ReplaceAll(out, "{{HELPERS}}", HelperDir());
  out = ReplaceAll(out, "{{SYSTEM}}", SystemName());
  out = ReplaceAll(out, "{{/}}", PathSeparator());
  out = ReplaceAll(out, "{{SP}}", " ");
  out = ReplaceAll(out, "{{TAB}}", "\t");
  // Built by count because the literal "\0" would convert to an empty string.
  out = ReplaceAll(out, "{{NUL}}", std::string(1, '\0'));
  out = ReplaceAll(out, "{{CTRLZ}}", std::string(1, '\x1A'));
  return out;
}

namespace {

std::string RegexEscape(const std::string& s) {
  static const std::string special = "\\^$.|?*+()[]{}";
  std::string out;
  for (char c : s) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// any_lines is looked at first and makes the rest irrelevant; otherwise `literal` decides whether
// `text` or `re` is compared.
struct Matcher {
  bool any_lines = false;
  bool literal = true;
  std::string text;  // literal line
  std::regex re;
};

Matcher MakeMatcher(const std::string& line, const std::string& dir, const std::string& vanto) {
  Matcher m;
  if (line == "{{ANYLINES}}") {
    m.any_lines = true;
    return m;
  }
  if (StartsWith(line, "{{RE}}")) {
    std::string pattern = line.substr(6);
    pattern = ReplaceAll(pattern, "{{EOL}}", "");
    pattern = ReplaceAll(pattern, "{{SP}}", " ");
    pattern = ReplaceAll(pattern, "{{TAB}}", "\t");
    // Escaped so that characters such as the backslashes of a Windows path stand for themselves in
    // the pattern. Only the markers named here are replaced in a {{RE}} line.
    pattern = ReplaceAll(pattern, "{{DIR}}", RegexEscape(dir));
    pattern = ReplaceAll(pattern, "{{VANTO}}", RegexEscape(vanto));
    m.literal = false;
    m.re = std::regex(pattern);
    return m;
  }
  if (line.find("{{ANY}}") == std::string::npos) {
    m.text = ExpandSetup(line, dir, vanto);
    return m;
  }
  // The pieces between the {{ANY}} markers are expanded first and escaped afterwards, so inserted
  // values are literal too: "took {{ANY}} ms." becomes the pattern "took .* ms\.".
  std::string pattern;
  size_t pos = 0;
  while (true) {
    size_t any = line.find("{{ANY}}", pos);
    // For the last piece `any` is npos and the length becomes very large; substr cuts it at the
    // end of the line.
    pattern += RegexEscape(ExpandSetup(line.substr(pos, any - pos), dir, vanto));
    if (any == std::string::npos) break;
    pattern += ".*";
    pos = any + 7;
  }
  m.literal = false;
  m.re = std::regex(pattern);
  return m;
}

bool MatchFrom(const std::vector<Matcher>& ms, size_t mi, const std::vector<std::string>& actual,
               size_t ai) {
  if (mi == ms.size()) return ai == actual.size();
  const Matcher& m = ms[mi];
  if (m.any_lines) {
    // Tries every number of skipped lines, from none to all that are left, and takes the first
    // from which the rest fits. With {{ANYLINES}} and "b" against "a", "b", skipping none fails
    // and skipping one succeeds.
    for (size_t k = ai; k <= actual.size(); ++k) {
      if (MatchFrom(ms, mi + 1, actual, k)) return true;
    }
    return false;
  }
  if (ai == actual.size()) return false;
  // regex_match has to cover the whole line; a pattern for a part of it needs .* around it.
  bool ok = m.literal ? actual[ai] == m.text : std::regex_match(actual[ai], m.re);
  return ok && MatchFrom(ms, mi + 1, actual, ai + 1);
}

std::string Show(const std::string& text) {
  std::ostringstream out;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    std::string shown;
    for (char c : line) {
      if (c == '\t') {
        shown += "\\t";
      } else if (c == '\r') {
        shown += "\\r";
      } else {
        shown += c;
      }
    }
    // The bars make white space at the ends of a line visible, as the escapes above do for tabs
    // and CRs.
    out << "  " << ++n << "\t|" << shown << "|\n";
  }
  return out.str();
}

}  // namespace

std::string CompareOutput(const std::string& actual, const std::vector<std::string>& expected,
                          const std::string& dir, const std::string& vanto) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The newline ends a line and does not start another: "a\n" is one line, "a\n\n" is two with the
  // second empty, and an empty output has none.
  while (start < actual.size()) {
    size_t nl = actual.find('\n', start);
    if (nl == std::string::npos) {
      lines.push_back(actual.substr(start));
      break;
    }
    lines.push_back(actual.substr(start, nl - start));
    start = nl + 1;
  }
  bool final_newline = actual.empty() || actual.back() == '\n';
  std::vector<Matcher> ms;
  std::string expected_shown;
  for (const auto& e : expected) {
    try {
      ms.push_back(MakeMatcher(e, dir, vanto));
    } catch (const std::regex_error& err) {
      // std::regex throws on a malformed pattern; it is reported like a mismatch, with the line as
      // it was written.
      return "bad pattern line: " + e;
    }
    expected_shown += ExpandSetup(e, dir, vanto) + "\n";
  }
  // Output whose last line lacks its newline fails even when every line matches; the message then
  // says so, since the listing below looks the same either way.
  if (final_newline && MatchFrom(ms, 0, lines, 0)) return "";
  std::string why = final_newline ? "" : "(the output does not end with a newline)\n";
  return why + "expected:\n" + Show(expected_shown) + "actual:\n" + Show(actual);
}

}  // namespace vanto_e2e
