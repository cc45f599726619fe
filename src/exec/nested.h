// The commands the make program carries out itself: a nested make, run in
// this process with tables of its own by whoever installs the hook, and a
// change of the program's own current directory, alone ("cd dir") or for
// one further command on the same line ("cd dir && cmd").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/shell_conventions.h"

namespace vanto {

// Runs the words (the first being the program's name) as a nested run and
// returns its exit status: not 0 when failures were kept going after (-k).
using NestedMakeHook = std::function<int(const std::vector<std::string>&)>;

// "cd" or "chdir": the command changes the program's current directory.
bool IsDirectoryChange(const std::string& first_word);

// A command line that begins with cd or chdir, cut as the command
// processor cuts it.
struct DirectoryCommand {
  enum class Kind {
    kAlone,     // "cd dir", maybe with a "# comment": the program moves for good
    kCompound,  // "cd dir && rest", "cd dir; rest" (cmd: "cd dir & rest")
    kOther,     // more than the folder, in a form the program does not carry out
  };
  Kind kind = Kind::kAlone;
  std::string dir;   // quotes removed; empty for a bare cd
  std::string rest;  // kCompound: the command that runs in dir
};

DirectoryCommand ParseDirectoryCommand(const ShellConventions& shell, std::string_view text);

// Carries out a command line that begins with cd or chdir (text, expanded).
// Alone, it changes the current directory for good; a bare cd does nothing.
// Compound, it enters the folder, runs the rest with run_rest (which
// returns its exit code) and comes back to the folder it started in; a
// folder that cannot be entered fails the line and the rest does not run.
// Other forms are refused whole. Failures are reported; under -n
// (no_execute) they do not fail the line. Returns the line's exit code.
std::int32_t RunDirectoryCommand(Environment& env, FileSystem& files,
                                 const ShellConventions& shell, bool no_execute,
                                 const std::string& text,
                                 const std::function<std::int32_t(const std::string&)>& run_rest);

// The directory a started command runs in: the current one, or under -y
// (inhibit_chdir) the one the command list started in.
std::string WorkingDirectory(Environment& env, bool inhibit_chdir, const std::string& start_dir);

}  // namespace vanto
