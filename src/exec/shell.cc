/*
 * Turns a command's text into the line and argument vector that process creation receives.
 * NeedsShell tells which route applies: ShellCommandLine hands the whole text to the command
 * processor, while FindFullProgName cuts the program's name off the front and ProgramCommandLine
 * joins the path found with what is left. CommandOutput makes no such choice and goes through the
 * command processor every time. The small helpers at the end edit strings in place for these
 * functions.
 */
#include "exec/shell.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "makefile/diag.h"
#include "makefile/words.h"

namespace vanto {

namespace {

// Commands that only the command processor carries out (letter case counts).
constexpr std::array<const char*, 30> kBuiltinCommands = {
    "dir",   "type",   "rem",   "pause", "date", "time",  "ren",  "rename", "ver",    "vol",
    "break", "verify", "mkdir", "md",    "exit", "ctty",  "echo", "if",     "cls",    "ch",
    "chdir", "rmdir",  "rd",    "copy",  "del",  "erase", "set",  "for",    "prompt", "path"};

constexpr const char* kFindLabel = "FINDFULLPROGNAME";

}  // namespace

// The mark stays in command->flags, so a later call for the same command skips both tests even if
// its expanded text differs. force_shell changes the answer but is not recorded. The first word
// must match a builtin whole: "copy" does, "copy.exe" does not.
bool NeedsShell(const ShellConventions& shell, bool force_shell, Command* command,
                const std::string& expanded, const std::string& first_word) {
  if (!(command->flags & CMD_SHELL) &&
      expanded.find_first_of(shell.special_characters) != std::string::npos) {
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
  return force_shell || (command->flags & CMD_SHELL);
}

// On false, text and path are left untouched. A quoted name is cut through its closing quote only:
// from "my cc" -c with the quotes in place, close is 6 and cut is 7, leaving " -c". For a plain cc
// -c the blank is at 2 and cut is 3, leaving "-c".
bool FindFullProgName(Processes& processes, int debug_level, const std::string& dir,
                      std::string* text, std::string* path) {
  // The lookup is traced from level 9 on.
  const int level = debug_level >= 9 ? debug_level : 0;
  TraceText(level, kFindLabel, "DEFAULTDIR", dir);
  TraceText(level, kFindLabel, "COMMANDLINE", *text);

  std::string name;
  size_t cut = 0;  // how much of the text goes once the program is found
  if (!text->empty() && (*text)[0] == '"') {
    const size_t close = text->find('"', 1);
    // An unclosed quote or an empty pair names no program.
    if (close == std::string::npos || close == 1) return false;
    name = text->substr(1, close - 1);
    cut = close + 1;
  } else {
    if (text->empty()) return false;
    const size_t blank = text->find(' ');
    // With no blank to end the name, the whole text is the name and nothing is left for arguments.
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

  int result = 0;
  const std::optional<std::string> found = processes.FindProgram(name, dir, &result);
  // Traced before the test so that a failed lookup shows its value too.
  TraceNumber(level, kFindLabel, "RESULT", result);
  if (!found) return false;
  *path = *found;
  RemoveChars(text, 0, static_cast<int>(cut));
  return true;
}

namespace {

// Trims only the line, for instance the blank left at its end when a program has no arguments;
// argv is passed on as given.
CommandLine Finish(std::string line, std::vector<std::string> argv) {
  TrimLeading(&line, ' ');
  TrimTrailing(&line, ' ');
  return CommandLine{std::move(line), std::move(argv)};
}

}  // namespace

// The path stays one argv entry even if it holds blanks; only rest is split into words.
CommandLine ProgramCommandLine(const std::string& path, const std::string& rest) {
  std::vector<std::string> argv{path};
  for (std::string& word : SplitWords(rest)) argv.push_back(std::move(word));
  return Finish(path + " " + rest, std::move(argv));
}

// The text is a single argv entry, so the command processor does the splitting. With processor
// "sh" and switch "-c", the text "ls a  " gives the line "sh -c ls a" and a last entry of "ls a".
// A COMSPEC that is set but empty counts as unset.
CommandLine ShellCommandLine(Environment& env, const ShellConventions& shell,
                             const std::string& text) {
  std::string processor = env.GetEnv("COMSPEC").value_or("");
  if (processor.empty()) processor = shell.default_command_processor;
  if (processor.empty()) Fatal("Command processor not found: 'COMSPEC'");
  std::string body = text;
  TrimTrailing(&body, ' ');
  return Finish(processor + " " + shell.shell_switch + " " + text,
                {processor, shell.shell_switch, body});
}

std::string CommandOutput(Environment& env, Processes& processes, FileSystem& files,
                          const ShellConventions& shell, const std::string& text) {
  const CommandLine line = ShellCommandLine(env, shell, text);
  // What was printed so far stands before what the command prints elsewhere.
  std::fflush(stdout);
  std::fflush(stderr);
  std::string output;
  // Filled in by the call but not looked at: the output of a command that ended with an error is
  // returned like any other.
  std::int64_t code = 0;
  int error = 0;
  if (!processes.RunForOutput(line.argv, line.line, env.CurrentDir(), &output, &code, &error)) {
    CantCreateProcess(files, line.argv[0], error);
  }
  return output;
}

void CantCreateProcess(FileSystem& files, const std::string& program, int error) {
  Fatal("Can't create process; GLE=" + std::to_string(error) + " (" + program + ": " +
        files.ErrorText(error) + ")");
}

// Each quote inside the word is replaced by quote_inside. If quote is ' and quote_inside is '\'',
// the word it's becomes 'it'\''s'. An empty word becomes a bare pair of quotes, and a shell
// without a quote gets the word as it is.
std::string ShellQuote(const ShellConventions& shell, const std::string& word) {
  if (shell.quote.empty()) return word;
  std::string quoted = shell.quote;
  for (size_t start = 0;;) {
    const size_t quote = word.find(shell.quote, start);
    quoted.append(word, start, quote == std::string::npos ? std::string::npos : quote - start);
    if (quote == std::string::npos) break;
    quoted += shell.quote_inside;
    start = quote + shell.quote.size();
  }
  return quoted + shell.quote;
}

// A position outside the text or a count below 1 changes nothing; a count that runs past the end
// removes just what is there.
void RemoveChars(std::string* text, int pos, int count) {
  if (text->empty() || count <= 0 || pos < 0 || static_cast<size_t>(pos) >= text->size()) return;
  text->erase(static_cast<size_t>(pos), static_cast<size_t>(count));
}

void TrimLeading(std::string* text, char ch) {
  const size_t first = text->find_first_not_of(ch);
  text->erase(0, first == std::string::npos ? text->size() : first);
}

// A text made up of ch alone has no last other character, so it is emptied.
void TrimTrailing(std::string* text, char ch) {
  const size_t last = text->find_last_not_of(ch);
  text->erase(last == std::string::npos ? 0 : last + 1);
}

}  // namespace vanto
