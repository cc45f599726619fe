// Runs one list of commands: expands, echoes and then runs each command as
// a nested make, a directory change or a child process, and applies the
// error policy of -i, -k and the '-' prefix.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exec/nested.h"
#include "exec/response_file.h"
#include "makefile/macros.h"
#include "makefile/settings.h"
#include "makefile/tables.h"
#include "platform/platform.h"

namespace vanto {

// What running commands reaches beyond the runner.
struct RunnerHooks {
  NestedMakeHook nested_make;
  // Called before each command: it may change files or the current directory.
  std::function<void()> files_may_change;
};

class CommandRunner {
 public:
  CommandRunner(Platform os, const Settings& settings, Macros& macros,
                const ResponsePrograms& response_programs, RunnerHooks hooks)
      : os_(os),
        settings_(settings),
        macros_(macros),
        response_programs_(response_programs),
        hooks_(std::move(hooks)) {}

  // How a list went.
  enum class ListOutcome {
    kDone,    // every command ran, or its failure does not count (-i, '-')
    kFailed,  // a failure that counts abandoned the rest of the list (-k)
  };

  // Runs the commands in order. A failure that counts ends the process
  // unless -k is on. `target` names the file the list makes (none for the
  // lists of special targets).
  [[nodiscard]] ListOutcome Build(std::span<Command* const> commands, std::string_view target = {});

  // How many lists of this run have failed.
  int failed_lists() const { return failed_lists_; }

 private:
  // The file a list makes, and how it stood when the list began: a command
  // that a signal cuts short must not leave it half made.
  struct MadeFile {
    std::string_view name;
    FileVersion before;
    std::string dir;  // the current directory then
  };

  // One command to start as a child process.
  struct ChildCommand {
    Command* command;
    const std::string& expanded;            // the command's text, expanded
    const std::vector<std::string>& words;  // its words, after a response file
    std::string text;                       // the text to start
    ResponseFile& response;                 // its response file, if any
  };

  // What follows a failed command.
  enum class AfterFailure { kNextCommand, kAbandonList, kFailList };

  std::int32_t RunCommand(Command* command, const std::string& make_program,
                          const std::string& start_dir, const MadeFile& made);
  std::int32_t RunText(Command* command, const std::string& expanded,
                       std::vector<std::string> words, const std::string& make_program,
                       const std::string& start_dir, const MadeFile& made);
  std::int32_t StartCommand(ChildCommand child, const std::string& start_dir, const MadeFile& made);
  std::int64_t WaitForChild(ChildProcess* child);
  void RemoveHalfMade(const MadeFile& made);
  // Ends the program by an interrupt that is held, after the clean-ups.
  void EndIfInterrupted();
  AfterFailure ApplyErrorPolicy(const Command* command, std::int32_t code);

  Platform os_;
  const Settings& settings_;
  Macros& macros_;
  const ResponsePrograms& response_programs_;
  RunnerHooks hooks_;
  int failed_lists_ = 0;
};

}  // namespace vanto
