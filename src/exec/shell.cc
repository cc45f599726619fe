#include "exec/shell.h"

#include <array>

#include "driver/diag.h"
#include "driver/run.h"
#include "makefile/words.h"

namespace vanto {

namespace {

// Commands that only the command processor carries out (letter case counts).
constexpr std::array<const char*, 30> kBuiltinCommands = {
    "dir",   "type",  "rem",    "pause", "date", "time",  "ren",  "rename", "ver",    "vol",
    "break", "verify", "mkdir", "md",    "exit", "ctty",  "echo", "if",     "cls",    "ch",
    "chdir", "rmdir", "rd",     "copy",  "del",  "erase", "set",  "for",    "prompt", "path"};

constexpr const char* kFindLabel = "FINDFULLPROGNAME";

}  // namespace

bool NeedsShell(Run& run, Command* command, const std::string& expanded,
                const std::string& first_word) {
  if (!(command->flags & CMD_SHELL) &&
      expanded.find_first_of(run.os.ShellSpecialCharacters()) != std::string::npos) {
    command->flags |= CMD_SHELL;
  }
  if (!(command->flags & CMD_SHELL)) {
    for (const char* builtin : kBuiltinCommands) {
      if (first_word == builtin) {
        command->flags |= CMD_SHELL;
        break;
      }
    }
  }
  return run.settings.force_shell || (command->flags & CMD_SHELL);
}

bool FindFullProgName(Run& run, const std::string& dir, std::string* text, std::string* path) {
  const int level = run.settings.debug_level >= 9 ? run.settings.debug_level : 0;
  TraceText(level, kFindLabel, "DEFAULTDIR", dir);
  TraceText(level, kFindLabel, "COMMANDLINE", *text);

  std::string name;
  size_t cut = 0;  // how much of the text goes once the program is found
  if (!text->empty() && (*text)[0] == '"') {
    const size_t close = text->find('"', 1);
    if (close == std::string::npos || close == 1) return false;
    name = text->substr(1, close - 1);
    cut = close + 1;
  } else {
    if (text->empty()) return false;
    const size_t blank = text->find(' ');
    if (blank == std::string::npos || blank == 0) {
      name = *text;
      cut = text->size();
    } else {
      name = text->substr(0, blank);
      cut = blank + 1;
    }
  }
  TraceText(level, kFindLabel, "PARTPROGNAME", name);
  TraceText(level, kFindLabel, "DEFAULTDIR", dir);

  const ProgramLookup found = run.os.FindProgram(name, dir);
  TraceNumber(level, kFindLabel, "RESULT", found.result);
  if (found.result < 32) return false;
  *path = found.path;
  RemoveChars(text, 0, static_cast<int>(cut));
  return true;
}

namespace {

CommandLine Finish(std::string line, std::vector<std::string> argv) {
  TrimLeading(&line, ' ');
  TrimTrailing(&line, ' ');
  return CommandLine{std::move(line), std::move(argv)};
}

}  // namespace

CommandLine ProgramCommandLine(const std::string& path, const std::string& rest) {
  std::vector<std::string> argv{path};
  for (std::string& word : SplitWords(rest)) argv.push_back(std::move(word));
  return Finish(path + " " + rest, std::move(argv));
}

CommandLine ShellCommandLine(Run& run, const std::string& text) {
  std::string shell = run.os.GetEnv("COMSPEC").value_or("");
  if (shell.empty()) shell = run.os.DefaultCommandProcessor();
  if (shell.empty()) Fatal("Command processor not found: 'COMSPEC'");
  const std::string shell_switch = run.os.ShellSwitch();
  std::string body = text;
  TrimTrailing(&body, ' ');
  return Finish(shell + " " + shell_switch + " " + text, {shell, shell_switch, body});
}

int CharIndex(const std::string& text, char ch) {
  const size_t pos = text.find(ch);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

void RemoveChars(std::string* text, int pos, int count) {
  if (text->empty() || count <= 0 || pos < 0 || static_cast<size_t>(pos) >= text->size()) return;
  text->erase(static_cast<size_t>(pos), static_cast<size_t>(count));
}

void TrimLeading(std::string* text, char ch) {
  const size_t first = text->find_first_not_of(ch);
  text->erase(0, first == std::string::npos ? text->size() : first);
}

void TrimTrailing(std::string* text, char ch) {
  const size_t last = text->find_last_not_of(ch);
  text->erase(last == std::string::npos ? 0 : last + 1);
}

}  // namespace vanto
