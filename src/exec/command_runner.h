// Runs one list of commands: expands, echoes and then runs each command as
// a nested make, a directory change or a child process, and applies the
// error policy of -i, -k and the '-' prefix. Under -j a list that may run
// beside others goes to the process's pool of jobs instead (exec/jobs.h).
// doc/design.md follows a command from its makefile line to this runner.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exec/jobs.h"
#include "exec/nested.h"
#include "exec/response_file.h"
#include "exec/shell.h"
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
  // jobs: the process's pool, or null when lists never run side by side.
  CommandRunner(Platform os, const Settings& settings, Macros& macros,
                const ResponsePrograms& response_programs, RunnerHooks hooks,
                Jobs* jobs = nullptr)
      : os_(os),
        settings_(settings),
        macros_(macros),
        response_programs_(response_programs),
        hooks_(std::move(hooks)),
        jobs_(jobs) {}

  // How a list went.
  enum class ListOutcome {
    kDone,    // every command ran, or its failure does not count (-i, '-')
    kFailed,  // a failure that counts abandoned the rest of the list (-k)
  };

  // Runs the commands in order. A failure that counts ends the process
  // unless -k is on. `target` names the file the list makes (none for the
  // lists of special targets).
  [[nodiscard]] ListOutcome Build(std::span<Command* const> commands, std::string_view target = {});

  // Runs the list as Build does and returns how it went, or, under -j,
  // starts it as a job beside the running ones, its commands expanded now,
  // and returns nothing: `done` hears how it went, on the engine's thread,
  // when the job ends. A list with a nested make or a change of this
  // program's folder waits until nothing runs and then runs as Build runs it.
  using ListDone = std::function<void(ListOutcome)>;
  std::optional<ListOutcome> Schedule(std::span<Command* const> commands,
                                      std::string_view target, ListDone done);
  // Waits until every list started beside others has ended, or at least
  // one of them.
  void WaitForJobs() {
    if (jobs_ != nullptr) jobs_->WaitAll();
  }
  void WaitForOneJob() {
    if (jobs_ != nullptr) jobs_->WaitOne();
  }
  // Whether lists of this run may run side by side (not under .NOTPARALLEL).
  void AllowParallel(bool allow) { parallel_allowed_ = allow; }
  // Whether lists run side by side now: -j, and neither -n nor -t.
  bool RunsSideBySide() const {
    return jobs_ != nullptr && jobs_->parallel() && parallel_allowed_ && !settings_.no_execute &&
           !settings_.touch_mode;
  }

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
  enum class AfterFailure { kNextCommand, kAbandonList, kFailList, kEndRun };
  class ParallelList;

  std::int32_t RunCommand(Command* command, const std::string& make_program,
                          const std::string& start_dir, const MadeFile& made);
  std::int32_t RunText(Command* command, const std::string& expanded,
                       std::vector<std::string> words, const std::string& make_program,
                       const std::string& start_dir, const MadeFile& made);
  std::int32_t StartCommand(ChildCommand child, const std::string& start_dir, const MadeFile& made);
  std::int64_t WaitForChild(ChildProcess* child);
  // Removes a half-made target; returns the report, or prints it.
  std::string RemoveHalfMade(const MadeFile& made);
  void ReportHalfMade(const MadeFile& made);
  // Ends the program by an interrupt that is held, after the clean-ups.
  void EndIfInterrupted();
  AfterFailure ApplyErrorPolicy(const Command* command, std::int32_t code);
  AfterFailure ErrorPolicy(const Command* command, std::int32_t code, std::string* report);
  CommandLine ResolveCommandLine(ChildCommand& c, const std::string& dir, bool* use_shell);

  Platform os_;
  const Settings& settings_;
  Macros& macros_;
  const ResponsePrograms& response_programs_;
  RunnerHooks hooks_;
  Jobs* jobs_;
  bool parallel_allowed_ = true;
  int failed_lists_ = 0;
};

}  // namespace vanto
