#include "exec/command_runner.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "exec/shell.h"
#include "makefile/diag.h"
#include "makefile/words.h"

namespace vanto {

namespace {

// A running child reports this code when polled.
constexpr std::int64_t kStillActive = 259;
// How often a running child is polled.
constexpr int kPollIntervalMs = 100;

}  // namespace

// Waits for the child's end and returns its exit code.
std::int64_t CommandRunner::WaitForChild(ChildProcess* child) {
  for (;;) {
    std::int64_t code = 0;
    int error = 0;
    const ChildState state = os_.processes.WaitProcess(child, kPollIntervalMs, &code, &error);
    if (state == ChildState::kFailed) Fatal("Can't get exit code; GLE=" + std::to_string(error));
    if (state == ChildState::kRunning) code = kStillActive;
    if (settings_.debug_level >= 9) {
      std::printf("GECP() returns %ld=0x%08X\n", static_cast<long>(code),
                  static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    }
    if (state == ChildState::kEnded) return code;
  }
}

// Removes the file a list is making when its command changed it and it is
// not a folder, with one line that says so. A list that changed the
// current directory leaves it alone: the name may stand for another file.
std::string CommandRunner::RemoveHalfMade(const MadeFile& made) {
  if (made.name.empty() || os_.env.CurrentDir() != made.dir) return {};
  const std::string name(made.name);
  const FileVersion now = os_.files.VersionOf(name);
  if (!now.exists || now.directory || now == made.before) return {};
  os_.files.RemoveFile(name);
  return os_.files.VersionOf(name).exists ? "Can't remove half-made target " + name
                                          : "Removed half-made target " + name;
}

// Chooses between starting the program itself and the command processor,
// finds the program and forms the line; the traces of starting a command
// show from level 9 on.
CommandLine CommandRunner::ResolveCommandLine(ChildCommand& c, const std::string& dir,
                                              bool* use_shell_out) {
  const Settings& s = settings_;
  const int trace_level = s.debug_level >= 9 ? s.debug_level : 0;
  bool use_shell = NeedsShell(os_.shell, s.force_shell, c.command, c.expanded, c.words[0]);
  TraceNumber(trace_level, "BUILD", "USESHELL", use_shell ? 1 : 0);
  std::string path;
  if (!use_shell &&
      !FindFullProgName(os_.processes, s.debug_level, dir, &c.text, &path)) {
    use_shell = true;
  }
  TraceNumber(trace_level, "BUILD", "USEDSHELL", use_shell ? 1 : 0);
  // The response file's name must reach the program as it stands.
  if (use_shell && c.response) c.text = c.words[0] + " " + ShellQuote(os_.shell, c.words[1]);
  const CommandLine line =
      use_shell ? ShellCommandLine(os_.env, os_.shell, c.text) : ProgramCommandLine(path, c.text);
  TraceText(trace_level, "BUILD", "CMDLINE", line.line);
  // A line the system cannot take is refused whole, never cut.
  const size_t max_line = os_.shell.max_command_line;
  if (max_line != 0 && line.line.size() > max_line) {
    c.response.Remove();  // a fatal end runs no destructor
    Fatal("Command line too long: " + std::to_string(line.line.size()) +
          " characters; the system takes at most " + std::to_string(max_line));
  }
  *use_shell_out = use_shell;
  return line;
}

// Starts a command as a child process, waits for it and returns its exit
// code as a signed 32-bit value.
std::int32_t CommandRunner::StartCommand(ChildCommand c, const std::string& start_dir,
                                         const MadeFile& made) {
  const Settings& s = settings_;
  const int trace_level = s.debug_level >= 9 ? s.debug_level : 0;
  const std::string dir = WorkingDirectory(os_.env, s.inhibit_chdir, start_dir);
  bool use_shell = false;
  const CommandLine line = ResolveCommandLine(c, dir, &use_shell);
  // Everything printed so far stands before the child's output.
  FlushOutput();

  ChildProcess child;
  int error = 0;
  if (!os_.processes.StartProcess(line.argv, line.line, dir, &child, &error)) {
    c.response.Remove();  // a fatal end runs no destructor
    CantCreateProcess(os_.files, line.argv[0], error);
  }
  const auto code = static_cast<std::int32_t>(static_cast<std::uint32_t>(WaitForChild(&child)));
  FlushOutput();
  // A command ended by a signal leaves no half-made target; an interrupt of
  // this program ends it by the same signal, so that its caller sees it,
  // once the lists in progress have removed theirs.
  const int interrupt = os_.processes.HeldInterrupt();
  if (interrupt != 0) {
    c.response.Remove();
    os_.processes.EndByInterrupt(interrupt);
  }
  if (child.killed) ReportHalfMade(made);

  if (s.task_sleep > 0) os_.processes.SleepMs(s.task_sleep);
  if (use_shell && s.shell_sleep > 0) os_.processes.SleepMs(s.shell_sleep);
  TraceNumber(trace_level, "BUILD", "RUNST", code);
  // Under -y a command that changed the directory changed it only for itself.
  if (s.inhibit_chdir) {
    int ignored = 0;
    os_.env.ChangeDir(start_dir, &ignored);
  }
  c.response.Remove();
  return code;
}

void CommandRunner::ReportHalfMade(const MadeFile& made) {
  if (const std::string report = RemoveHalfMade(made); !report.empty()) Report(report);
}

void CommandRunner::EndIfInterrupted() {
  if (const int interrupt = os_.processes.HeldInterrupt()) os_.processes.EndByInterrupt(interrupt);
}

// Reports a failed command and says what follows. Ends the run when the
// failure is neither ignored nor kept going after.
CommandRunner::AfterFailure CommandRunner::ApplyErrorPolicy(const Command* command,
                                                            std::int32_t code) {
  std::string report;
  const AfterFailure after = ErrorPolicy(command, code, &report);
  std::fwrite(report.data(), 1, report.size(), stdout);
  if (after == AfterFailure::kEndRun) EndProcess(1);
  return after;
}

// The same, with the report added to *report and the end of the run left
// to the caller.
CommandRunner::AfterFailure CommandRunner::ErrorPolicy(const Command* command, std::int32_t code,
                                                       std::string* report) {
  const Settings& s = settings_;
  if (code == -1) ReportSystemError(os_.files.ErrorText(0));
  const bool ignored = s.ignore_errors || (command->flags & CMD_IGNORE);
  const char* suffix = "";
  if (s.keep_going) {
    if (!ignored) suffix = " (target aborted)";
  } else if (ignored) {
    suffix = " (ignored)";
  }
  *report += "Make: \n\n*** Error code " + std::to_string(code) + suffix + "\n\n";
  if (s.keep_going) return ignored ? AfterFailure::kAbandonList : AfterFailure::kFailList;
  return ignored ? AfterFailure::kNextCommand : AfterFailure::kEndRun;
}

// Runs one command of a list; returns its exit code (0 when it succeeded or
// was not started).
std::int32_t CommandRunner::RunCommand(Command* command, const std::string& make_program,
                                       const std::string& start_dir, const MadeFile& made) {
  const Settings& s = settings_;
  // Whatever the command does may change files or the current directory.
  hooks_.files_may_change();
  FlushOutput();
  const std::string expanded = macros_.Expand(command->text);
  TraceText(s.debug_level, "BUILD", "SCMD", expanded);
  if (!(command->flags & CMD_NOECHO) && !s.silent_mode) {
    std::fwrite(expanded.data(), 1, expanded.size(), stdout);
    std::fputc('\n', stdout);
  }
  const std::vector<std::string> words = SplitWords(expanded);
  if (words.empty()) return 0;  // nothing to run
  if (!s.inhibit_chdir && IsDirectoryChange(words[0])) {
    // "cd dir && rest": the rest runs inside the folder like a line of its own.
    return RunDirectoryCommand(os_.env, os_.files, os_.shell, s.no_execute, expanded,
                               [&](const std::string& rest) {
                                 return RunText(command, rest, SplitWords(rest), make_program,
                                                start_dir, made);
                               });
  }
  return RunText(command, expanded, words, make_program, start_dir, made);
}

// Runs a command's expanded text, cut into its words: as a nested make, or
// as a child process unless -n is on.
std::int32_t CommandRunner::RunText(Command* command, const std::string& expanded,
                                    std::vector<std::string> words,
                                    const std::string& make_program, const std::string& start_dir,
                                    const MadeFile& made) {
  const Settings& s = settings_;
  std::string text_to_start = expanded;
  ResponseFile response;
  if (!s.no_execute) {
    std::string failure;
    response = PrepareResponseFile(os_.files, s.debug_level, os_.shell.text_line_end,
                                   response_programs_, expanded, &words, &text_to_start, &failure);
    // The command fails, and the error policy says what follows.
    if (!failure.empty()) {
      Report(failure);
      return 1;
    }
  }
  if (!make_program.empty() && words[0] == make_program) {
    // Only a started command has its response file removed after it: the
    // nested run may hold on to the name.
    response.Keep();
    // A nested run that kept going after failures failed as a whole.
    return hooks_.nested_make(words) == 0 ? 0 : 1;
  }
  if (s.no_execute) return 0;

  return StartCommand(
      ChildCommand{command, expanded, words, std::move(text_to_start), response}, start_dir,
      made);
}

CommandRunner::ListOutcome CommandRunner::Build(std::span<Command* const> commands,
                                                std::string_view target) {
  if (commands.empty()) return ListOutcome::kDone;
  // The commands, and the programs and nested runs they start, see the
  // macros' final values in the environment.
  macros_.ExportPending();
  // MAKE is read once per list: a command of the list cannot change it.
  const std::string make_program = macros_.Enter("MAKE")->value;
  const std::string start_dir = os_.env.CurrentDir();
  MadeFile made{settings_.no_execute ? std::string_view() : target, {}, start_dir};
  if (!made.name.empty()) made.before = os_.files.VersionOf(std::string(made.name));

  // An interrupt while the list is in progress, between its commands, in a
  // pause or inside a nested make, leaves no half-made target either.
  const ScopedInterruptCleanup cleanup(os_.processes, [this, &made] { ReportHalfMade(made); });
  for (Command* command : commands) {
    EndIfInterrupted();
    const std::int32_t code = RunCommand(command, make_program, start_dir, made);
    EndIfInterrupted();
    if (code == 0) continue;
    switch (ApplyErrorPolicy(command, code)) {
      case AfterFailure::kNextCommand:
      case AfterFailure::kEndRun:  // (the run has ended by then)
        break;
      case AfterFailure::kAbandonList: return ListOutcome::kDone;
      case AfterFailure::kFailList: ++failed_lists_; return ListOutcome::kFailed;
    }
  }
  return ListOutcome::kDone;
}

// A list that runs beside others: its commands were expanded when it was
// scheduled; each starts when the one before it has ended.
class CommandRunner::ParallelList : public JobList {
 public:
  struct Prepared {
    Command* command;
    std::string expanded;
    std::vector<std::string> words;
  };

  ParallelList(CommandRunner& runner, std::vector<Prepared> commands, std::string target,
               ListDone done)
      : runner_(runner),
        commands_(std::move(commands)),
        target_(std::move(target)),
        done_(std::move(done)) {
    made_ = MadeFile{target_, {}, runner_.os_.env.CurrentDir()};
    if (!target_.empty()) made_.before = runner_.os_.files.VersionOf(target_);
  }

  bool StartNext(ChildProcess* child, std::string* output) override {
    const Settings& s = runner_.settings_;
    while (next_ < commands_.size()) {
      Prepared& c = commands_[next_++];
      running_ = &c;
      runner_.hooks_.files_may_change();
      if (s.debug_level >= 2) *output += "@BUILD - SCMD = '" + c.expanded + "'\n";
      if (!(c.command->flags & CMD_NOECHO) && !s.silent_mode) *output += c.expanded + "\n";
      if (c.words.empty()) continue;  // nothing to run
      std::string text = c.expanded;
      std::string failure;
      response_ = PrepareResponseFile(runner_.os_.files, s.debug_level,
                                      runner_.os_.shell.text_line_end, runner_.response_programs_,
                                      c.expanded, &c.words, &text, &failure);
      if (!failure.empty()) {
        // The command fails without starting; the error policy says what
        // follows.
        AddLine(output, failure);
        const Next next = AfterExit(1, output);
        if (next == Next::kCommand) continue;
        failed_ = next == Next::kFailed;
        return false;
      }
      ChildCommand command{c.command, c.expanded, c.words, std::move(text), response_};
      bool use_shell = false;
      const CommandLine line = runner_.ResolveCommandLine(command, made_.dir, &use_shell);
      int error = 0;
      if (!runner_.os_.processes.StartCollected(line.argv, line.line, made_.dir, child, &error)) {
        response_.Remove();  // a fatal end runs no destructor
        CantCreateProcess(runner_.os_.files, line.argv[0], error);
      }
      return true;
    }
    return false;
  }

  Next Ended(const ChildProcess& child, const CollectedChild& result,
             std::string* output) override {
    runner_.hooks_.files_may_change();
    if (result.failed) Fatal("Can't get exit code; GLE=" + std::to_string(result.error));
    response_.Remove();
    if (child.killed) AddLine(output, runner_.RemoveHalfMade(made_));
    return AfterExit(static_cast<std::int32_t>(static_cast<std::uint32_t>(result.exit_code)),
                     output);
  }

  Next AfterExit(std::int32_t code, std::string* output) {
    if (code == 0) return Next::kCommand;
    switch (runner_.ErrorPolicy(running_->command, code, output)) {
      case AfterFailure::kNextCommand: return Next::kCommand;
      case AfterFailure::kAbandonList: return Next::kDone;
      case AfterFailure::kFailList: return Next::kFailed;
      case AfterFailure::kEndRun: ends_run_ = true; return Next::kFailed;
    }
    return Next::kFailed;
  }

  void Done(bool failed) override {
    if (failed) ++runner_.failed_lists_;
    done_(failed ? ListOutcome::kFailed : ListOutcome::kDone);
  }

  void Interrupted(std::string* output) override {
    response_.Remove();
    AddLine(output, runner_.RemoveHalfMade(made_));
  }

  bool failed_ends_run() const override { return ends_run_; }
  bool failed() const override { return failed_; }

 private:
  static void AddLine(std::string* output, const std::string& report) {
    if (!report.empty()) *output += "Make: " + report + "\n";
  }

  CommandRunner& runner_;
  std::vector<Prepared> commands_;
  std::string target_;
  ListDone done_;
  MadeFile made_;
  size_t next_ = 0;
  Prepared* running_ = nullptr;
  ResponseFile response_;
  bool ends_run_ = false;
  bool failed_ = false;
};

std::optional<CommandRunner::ListOutcome> CommandRunner::Schedule(
    std::span<Command* const> commands, std::string_view target, ListDone done) {
  const Settings& s = settings_;
  if (commands.empty() || !RunsSideBySide()) return Build(commands, target);
  macros_.ExportPending();
  const std::string make_program = macros_.Enter("MAKE")->value;
  std::vector<ParallelList::Prepared> prepared;
  prepared.reserve(commands.size());
  for (Command* command : commands) {
    std::string expanded = macros_.Expand(command->text);
    std::vector<std::string> words = SplitWords(expanded);
    // A nested make shares the slots and a change of folder moves this
    // program: either waits until nothing runs, then runs as in sequence.
    const bool serial = !words.empty() && ((!make_program.empty() && words[0] == make_program) ||
                                           (!s.inhibit_chdir && IsDirectoryChange(words[0])));
    if (serial) {
      jobs_->WaitAll();
      return Build(commands, target);
    }
    prepared.push_back({command, std::move(expanded), std::move(words)});
  }
  jobs_->Start(std::make_unique<ParallelList>(*this, std::move(prepared), std::string(target),
                                              std::move(done)));
  return std::nullopt;
}


}  // namespace vanto
