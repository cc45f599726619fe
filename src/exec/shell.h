// Decides whether a command runs through the command processor or is
// started directly, finds a directly started program, and forms the command
// line handed to process creation.
#pragma once

#include <string>
#include <vector>

#include "makefile/tables.h"

namespace vanto {

class Run;

// Whether the command processor must run the command. Marks the command
// with CMD_SHELL when its text or first word calls for it.
bool NeedsShell(Run& run, Command* command, const std::string& expanded,
                const std::string& first_word);

// Looks up the program named at the front of text. When found, sets *path
// and cuts the name (and the blank after it) from text.
bool FindFullProgName(Run& run, const std::string& dir, std::string* text, std::string* path);

// What is handed to process creation.
struct CommandLine {
  std::string line;               // as traced and as started from a line
  std::vector<std::string> argv;  // program path first
};

// Forms the command line of a found program, or of the command processor
// running the whole text.
CommandLine ProgramCommandLine(const std::string& path, const std::string& rest);
CommandLine ShellCommandLine(Run& run, const std::string& text);

// In-place string helpers.
int CharIndex(const std::string& text, char ch);
void RemoveChars(std::string* text, int pos, int count);
void TrimLeading(std::string* text, char ch);
void TrimTrailing(std::string* text, char ch);

}  // namespace vanto
