#include "makefile/parser.h"

#include <cstdio>
#include <vector>

#include "driver/diag.h"
#include "driver/run.h"
#include "makefile/line_reader.h"
#include "makefile/macros.h"
#include "makefile/words.h"

namespace vanto {

namespace {

// The rule line being read and the command lines collected for it.
struct PendingRule {
  std::vector<Target*> targets;
  std::vector<FileNode*> deps;
  std::vector<Command*> cmds;
};

// Attaches the pending dependencies and commands to every target of the
// rule line and applies the special targets that act while reading.
void LinkTargets(Run& run, PendingRule* rule) {
  for (Target* t : rule->targets) {
    const std::string& name = t->name();
    if (!name.empty() && name[0] == '.') {
      if (name == ".SILENT") {
        run.settings.silent_mode = true;
      } else if (name == ".IGNORE") {
        run.settings.ignore_errors = true;
      } else if (name == ".SUFFIXES" || name == ".EXTENSIONS") {
        run.suffix_targ = t;
      }
      // A dot target named without dependencies loses those of earlier lines.
      if (rule->deps.empty()) t->deps.clear();
    }
    t->deps.insert(t->deps.end(), rule->deps.begin(), rule->deps.end());
    t->cmds.insert(t->cmds.end(), rule->cmds.begin(), rule->cmds.end());
  }
  rule->targets.clear();
  rule->deps.clear();
  rule->cmds.clear();
}

Command* NewCommand(Run& run, std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsWhite(text[i])) ++i;
  std::uint32_t flags = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '+') {
      flags |= CMD_SHELL;
    } else if (text[i] == '-') {
      flags |= CMD_IGNORE;
    } else if (text[i] == '@') {
      flags |= CMD_NOECHO;
    } else {
      break;
    }
  }
  return run.tables.NewCommand(std::string(text.substr(i)), flags);
}

void AddTarget(Run& run, PendingRule* rule, std::string_view name) {
  Target* t = run.tables.EnterTarget(name);
  rule->targets.push_back(t);
  if (run.first_target == nullptr && name[0] != '.') run.first_target = t;
}

// Targets up to the separating colon, then dependencies.
void ReadRuleLine(Run& run, PendingRule* rule, std::string_view line) {
  const std::string expanded = ExpandMacros(run, line);
  WordCursor cursor(expanded);
  std::string_view word;
  bool separated = false;
  while (!separated && cursor.Next(&word)) {
    size_t colon = word.find(':');
    if (colon == 1) colon = word.find(':', 2);  // a drive letter, as in c:\out
    if (colon == std::string_view::npos) {
      AddTarget(run, rule, word);
      continue;
    }
    if (colon > 0) AddTarget(run, rule, word.substr(0, colon));
    if (colon + 1 < word.size()) rule->deps.push_back(run.tables.EnterFile(word.substr(colon + 1)));
    separated = true;
  }
  while (cursor.Next(&word)) rule->deps.push_back(run.tables.EnterFile(word));
  // A line that names no target before its colon has nothing to attach its
  // dependencies to.
  if (rule->targets.empty()) rule->deps.clear();
}

void ReadInclude(Run& run, std::string_view trimmed, int depth) {
  std::string_view name = trimmed.substr(8);
  while (!name.empty() && IsWhite(name.front())) name.remove_prefix(1);
  const std::string path(name);
  if (depth + 1 > kMaxIncludeDepth) Fatal("Too many nested includes: " + path);
  if (!ParseMakefile(run, path, depth + 1)) Fatal("cannot open " + path);
}

}  // namespace

void ParseText(Run& run, std::string_view text, int depth) {
  LineReader reader(text);
  PendingRule rule;
  std::string line;
  while (reader.Next(&line)) {
    if (run.settings.debug_level >= 2) {
      if (depth != 0) std::printf("#%d ", depth);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    }
    std::string_view trimmed(line);
    while (!trimmed.empty() && IsWhite(trimmed.front())) trimmed.remove_prefix(1);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed.substr(0, 8) == "include ") {
      ReadInclude(run, trimmed, depth);
      continue;
    }
    if (IsWhite(line[0])) {
      if (rule.targets.empty()) Fatal("rules must be after target");
      rule.cmds.push_back(NewCommand(run, trimmed));
      continue;
    }
    if (!rule.targets.empty()) LinkTargets(run, &rule);
    std::string_view statement(line);
    statement = statement.substr(0, statement.find('#'));
    if (AssignMacro(run, statement)) continue;
    ReadRuleLine(run, &rule, statement);
  }
  if (!rule.targets.empty()) LinkTargets(run, &rule);
}

bool ParseMakefile(Run& run, const std::string& path, int depth) {
  std::string text;
  if (!run.os.ReadFile(path, &text)) return false;
  ParseText(run, text, depth);
  return true;
}

}  // namespace vanto
