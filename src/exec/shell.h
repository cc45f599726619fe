// Decides whether a command runs through the command processor or is
// started directly, finds a directly started program, and forms the command
// line handed to process creation.
#pragma once

#include <string>
#include <vector>

#include "makefile/tables.h"
#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/shell_conventions.h"

namespace vanto {

// Whether the command processor must run the command (always under -C,
// force_shell). Marks the command with CMD_SHELL when its text or first
// word calls for it.
bool NeedsShell(const ShellConventions& shell, bool force_shell, Command* command,
                const std::string& expanded, const std::string& first_word);

// Looks up the program named at the front of text. When found, sets *path
// and cuts the name (and the blank after it) from text. The level-9 trace
// shows the value the system's lookup returned.
bool FindFullProgName(Processes& processes, int debug_level, const std::string& dir,
                      std::string* text, std::string* path);

// What is handed to process creation.
struct CommandLine {
  std::string line;               // as traced and as started from a line
  std::vector<std::string> argv;  // program path first
};

// Forms the command line of a found program, or of the command processor
// (COMSPEC, else the system's own) running the whole text.
CommandLine ProgramCommandLine(const std::string& path, const std::string& rest);
CommandLine ShellCommandLine(Environment& env, const ShellConventions& shell,
                             const std::string& text);

// Ends the run: the program could not be started (error: the system's number).
[[noreturn]] void CantCreateProcess(FileSystem& files, const std::string& program, int error);

// Runs the text through the command processor in the current directory and
// returns what it wrote to its standard output. A command that cannot be
// started ends the run; its exit code does not count.
std::string CommandOutput(Environment& env, Processes& processes, FileSystem& files,
                          const ShellConventions& shell, const std::string& text);

// A word written so that the command processor passes it on unchanged.
std::string ShellQuote(const ShellConventions& shell, const std::string& word);

// In-place string helpers.
void RemoveChars(std::string* text, int pos, int count);
void TrimLeading(std::string* text, char ch);
void TrimTrailing(std::string* text, char ch);

}  // namespace vanto
