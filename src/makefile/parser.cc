#include "makefile/parser.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "makefile/diag.h"
#include "makefile/line_reader.h"
#include "makefile/wildcard.h"
#include "makefile/words.h"

namespace vanto {

// The rule line being read and the command lines collected for it.
struct Parser::PendingRule {
  std::vector<Target*> targets;
  std::vector<FileNode*> deps;
  std::vector<Command*> cmds;
};

namespace {

// A command line's record, its prefix characters turned into flags.
Command* NewCommand(NameTables& tables, std::string_view text) {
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
  return tables.NewCommand(std::string(text.substr(i)), flags);
}

// Warns of each physical line of the named makefile cut at a NUL byte.
LineReader::NulReport WarnOfNul(const std::string& name) {
  return [name](size_t line_number) {
    Report("warning: " + name + " line " + std::to_string(line_number) +
           " holds a NUL byte; the rest of the line is ignored");
  };
}

// ".POSIX:" (a comment or blanks may follow) as a makefile's first line.
bool IsPosixLine(std::string_view line) {
  constexpr std::string_view kPosix = ".POSIX:";
  if (!line.starts_with(kPosix)) return false;
  line.remove_prefix(kPosix.size());
  while (!line.empty() && IsWhite(line.front())) line.remove_prefix(1);
  return line.empty() || line.front() == '#';
}

bool CommandsAddUp(std::string_view name) {
  return name == ".BEFORE" || name == ".INIT" || name == ".DONE" || name == ".AFTER" ||
         name == ".RESPONSE";
}

// The conditional keywords of other makes; none when the line starts with
// none of them. A keyword must be followed by white space, '(' or the end
// of the line, and not by an assignment or a colon ("else: x" is a rule).
std::string_view ConditionalKeyword(std::string_view line) {
  static constexpr std::string_view kKeywords[] = {
      "ifeq", "ifneq", "ifdef", "ifndef", "else", "endif",                    // GNU
      ".if", ".ifdef", ".ifndef", ".elif", ".else", ".endif"};  // BSD
  // Nearly every line starts with none of the keywords' first letters.
  if (line.empty() || (line[0] != 'i' && line[0] != 'e' && line[0] != '.')) return {};
  for (const std::string_view keyword : kKeywords) {
    if (!line.starts_with(keyword)) continue;
    std::string_view rest = line.substr(keyword.size());
    if (!rest.empty() && !IsWhite(rest[0]) && rest[0] != '(') continue;
    while (!rest.empty() && IsWhite(rest[0])) rest.remove_prefix(1);
    if (rest.starts_with("=") || rest.starts_with(":") || rest.starts_with("+=") ||
        rest.starts_with("?=") || rest.starts_with("!=")) {
      continue;
    }
    return keyword;
  }
  return {};
}

}  // namespace

// Attaches the pending dependencies and commands to every target of the
// rule line and applies the special targets that act while reading.
void Parser::LinkTargets(PendingRule* rule) {
  for (Target* t : rule->targets) {
    const std::string& name = t->name();
    if (!name.empty() && name[0] == '.') {
      if (name == ".SILENT") {
        settings_.silent_mode = true;
      } else if (name == ".IGNORE") {
        settings_.ignore_errors = true;
      } else if (name == ".SUFFIXES" || name == ".EXTENSIONS") {
        state_.suffix_targ = t;
      } else if (name == ".PHONY") {
        for (FileNode* dep : rule->deps) dep->phony = true;
      }
      // A dot target named without dependencies loses those of earlier lines.
      if (rule->deps.empty()) t->deps.clear();
    }
    t->deps.insert(t->deps.end(), rule->deps.begin(), rule->deps.end());
    if (!rule->cmds.empty()) {
      // A makefile's commands take the place of the default rules' commands,
      // but the lists of the special targets run at the start and the end
      // (and the response-file programs) add up.
      if (t->default_cmds && !reading_default_rules_ && !CommandsAddUp(name)) t->cmds.clear();
      t->default_cmds = reading_default_rules_;
    }
    t->cmds.insert(t->cmds.end(), rule->cmds.begin(), rule->cmds.end());
  }
  rule->targets.clear();
  rule->deps.clear();
  rule->cmds.clear();
}

// The values that a makefile asking for POSIX behaviour finds for the
// macros of the built-in rules, where nothing gave them one: the makefile,
// the command line and the environment keep theirs.
void Parser::SetPosixDefaults() {
  static constexpr const char* kDefaults[] = {
      "AR ?= ar",   "ARFLAGS ?= -rv", "YACC ?= yacc", "YFLAGS ?=",       "LEX ?= lex",
      "LFLAGS ?=",  "LDFLAGS ?=",     "CFLAGS ?= -O1", "FFLAGS ?= -O1", "SCCSGETFLAGS ?= -s"};
  for (const char* assignment : kDefaults) macros_.Assign(assignment);
}

void Parser::AddTarget(PendingRule* rule, std::string_view name) {
  Target* t = state_.tables.EnterTarget(name);
  rule->targets.push_back(t);
  if (state_.first_target == nullptr && name[0] != '.') state_.first_target = t;
}

// A dependency word with a wildcard that names no file and no target read
// so far stands for the existing names it matches, sorted; without a
// match it stays as it is.
void Parser::AddDependency(PendingRule* rule, std::string_view word) {
  if (HasWildcard(word) && state_.tables.LookupTarget(word) == nullptr &&
      !files_.FileExists(std::string(word))) {
    const std::vector<std::string> names = ExpandWildcard(files_, word, shell_.path_separators);
    for (const std::string& name : names) rule->deps.push_back(state_.tables.EnterFile(name));
    if (!names.empty()) return;
  }
  rule->deps.push_back(state_.tables.EnterFile(word));
}

// Whether the colon in a word's second place ends a drive letter (c:\out)
// rather than a one-letter target (o: x.o). Where the system has no drive
// letters, only a path separator after the colon makes it one.
bool Parser::BeginsWithDrive(std::string_view word) const {
  if (shell_.drive_letters) return true;
  return word.size() > 2 && (word[2] == '\\' || word[2] == '/');
}

// Targets up to the separating colon, then dependencies.
void Parser::ReadRuleLine(PendingRule* rule, std::string_view line) {
  // Most rule lines hold no reference: they are cut into words as they stand.
  std::string expanded;
  std::string_view text = line;
  if (line.find('$') != std::string_view::npos) text = expanded = macros_.Expand(line);
  WordCursor cursor(text);
  std::string_view word;
  bool separated = false;
  while (!separated && cursor.Next(&word)) {
    size_t colon = word.find(':');
    if (colon == 1 && BeginsWithDrive(word)) colon = word.find(':', 2);
    if (colon == std::string_view::npos) {
      AddTarget(rule, word);
      continue;
    }
    if (colon > 0) AddTarget(rule, word.substr(0, colon));
    if (colon + 1 < word.size()) AddDependency(rule, word.substr(colon + 1));
    separated = true;
  }
  while (cursor.Next(&word)) AddDependency(rule, word);
  // A line that names no target before its colon has nothing to attach its
  // dependencies to.
  if (rule->targets.empty()) rule->deps.clear();
}

// An include line: "include", "-include" or "sinclude", white space and
// the names of the makefiles to read here, macros expanded. "-include" and
// "sinclude" pass over a name whose file does not exist. Returns false when
// the line is no include line.
bool Parser::ReadInclude(std::string_view trimmed, int depth) {
  // Nearly every line starts with none of the keywords' first letters.
  if (trimmed.empty() || (trimmed[0] != 'i' && trimmed[0] != '-' && trimmed[0] != 's')) {
    return false;
  }
  bool optional = false;
  std::string_view rest;
  for (const std::string_view keyword : {"include", "-include", "sinclude"}) {
    if (trimmed.size() > keyword.size() && trimmed.substr(0, keyword.size()) == keyword &&
        IsWhite(trimmed[keyword.size()])) {
      optional = keyword != "include";
      rest = trimmed.substr(keyword.size());
      break;
    }
  }
  if (rest.empty()) return false;
  const std::string names = macros_.Expand(rest.substr(0, rest.find('#')));
  for (std::string& path : SplitWords(names)) {
    // A name between quotes may hold blanks; the quotes are no part of it.
    if (path.size() >= 2 && (path[0] == '"' || path[0] == '\'') && path.back() == path[0]) {
      path = path.substr(1, path.size() - 2);
    }
    if (depth + 1 > kMaxIncludeDepth) Fatal("Too many nested includes: " + path);
    if (optional && !files_.FileExists(path)) continue;
    int error = 0;
    if (!ParseMakefile(path, depth + 1, &error)) {
      Fatal("cannot open " + path + files_.Reason(error));
    }
  }
  return true;
}

void Parser::ParseLines(LineReader* reader, int depth, const std::string& name) {
  PendingRule rule;
  std::string line;
  bool first_statement = true;
  while (reader->Next(&line)) {
    if (settings_.debug_level >= 2) {
      if (depth != 0) std::printf("#%d ", depth);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
    }
    std::string_view trimmed(line);
    while (!trimmed.empty() && IsWhite(trimmed.front())) trimmed.remove_prefix(1);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (std::exchange(first_statement, false) && IsPosixLine(line)) SetPosixDefaults();
    if (ReadInclude(trimmed, depth)) continue;
    if (!IsWhite(line[0])) {
      if (const std::string_view keyword = ConditionalKeyword(line); !keyword.empty()) {
        // Read as a rule, the line would become the first target and the
        // lines under it its commands.
        Fatal(name + " line " + std::to_string(reader->line_number()) + ": " +
              std::string(keyword) + ": this makefile language has no conditionals");
      }
    }
    if (IsWhite(line[0])) {
      if (rule.targets.empty()) Fatal("rules must be after target");
      rule.cmds.push_back(NewCommand(state_.tables, trimmed));
      continue;
    }
    if (!rule.targets.empty()) LinkTargets(&rule);
    std::string_view statement(line);
    statement = statement.substr(0, statement.find('#'));
    if (macros_.Assign(statement)) continue;
    ReadRuleLine(&rule, statement);
  }
  if (!rule.targets.empty()) LinkTargets(&rule);
}

void Parser::ParseText(std::string_view text, int depth, const std::string& name) {
  LineReader reader(text, WarnOfNul(name));
  ParseLines(&reader, depth, name);
}

void Parser::ParseFile(std::unique_ptr<InputFile> file, int depth, const std::string& name) {
  LineReader reader(std::move(file), WarnOfNul(name));
  ParseLines(&reader, depth, name);
}

bool Parser::ParseMakefile(const std::string& path, int depth, int* error) {
  std::unique_ptr<InputFile> file = files_.OpenForReading(path, error);
  if (file == nullptr) return false;
  ParseFile(std::move(file), depth, path);
  return true;
}

void Parser::ParseDefaultRules(std::unique_ptr<InputFile> file, const std::string& name) {
  reading_default_rules_ = true;
  ParseFile(std::move(file), 0, name);
  reading_default_rules_ = false;
}

}  // namespace vanto
