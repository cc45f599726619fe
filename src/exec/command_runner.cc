#include "exec/command_runner.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "build/stamps.h"
#include "driver/diag.h"
#include "driver/run.h"
#include "exec/nested.h"
#include "exec/response_file.h"
#include "exec/shell.h"
#include "makefile/macros.h"
#include "makefile/words.h"

namespace vanto {

namespace {

// A running child reports this code when polled.
constexpr std::int64_t kStillActive = 259;
// How often a running child is polled.
constexpr int kPollIntervalMs = 100;

void FlushOutput() {
  std::fflush(stdout);
  std::fflush(stderr);
}

// Waits for the child's end and returns its exit code.
std::int64_t WaitForChild(Run& run, ChildProcess* child) {
  for (;;) {
    std::int64_t code = 0;
    int error = 0;
    const ChildState state = run.os.WaitProcess(child, kPollIntervalMs, &code, &error);
    if (state == ChildState::kFailed) Fatal("Can't get exit code; GLE=" + std::to_string(error));
    if (state == ChildState::kRunning) code = kStillActive;
    if (run.settings.debug_level >= 9) {
      std::printf("GECP() returns %ld=0x%08X\n", static_cast<long>(code),
                  static_cast<unsigned>(static_cast<std::uint32_t>(code)));
    }
    if (state == ChildState::kEnded) return code;
  }
}

// Starts a command as a child process, waits for it and returns its exit
// code as a signed 32-bit value.
std::int32_t StartCommand(Run& run, Command* command, const std::string& expanded,
                          const std::vector<std::string>& words, std::string text,
                          const std::string& start_dir, bool response_file) {
  const Settings& s = run.settings;
  // The traces of starting a command show from level 9 on.
  const int trace_level = s.debug_level >= 9 ? s.debug_level : 0;
  bool use_shell = NeedsShell(run, command, expanded, words[0]);
  TraceNumber(trace_level, "BUILD", "USESHELL", use_shell ? 1 : 0);

  const std::string dir = WorkingDirectory(run, start_dir);
  std::string path;
  if (!use_shell && !FindFullProgName(run, dir, &text, &path)) use_shell = true;
  TraceNumber(trace_level, "BUILD", "USEDSHELL", use_shell ? 1 : 0);
  // The response file's name must reach the program as it stands.
  if (use_shell && response_file) text = words[0] + " " + run.os.ShellQuote(words[1]);
  const CommandLine line = use_shell ? ShellCommandLine(run, text) : ProgramCommandLine(path, text);
  TraceText(trace_level, "BUILD", "CMDLINE", line.line);
  // Everything printed so far stands before the child's output.
  FlushOutput();

  ChildProcess child;
  int error = 0;
  if (!run.os.StartProcess(line.argv, line.line, dir, &child, &error)) {
    Fatal("Can't create process; GLE=" + std::to_string(error));
  }
  const auto code = static_cast<std::int32_t>(static_cast<std::uint32_t>(WaitForChild(run, &child)));
  FlushOutput();

  if (s.task_sleep > 0) run.os.SleepMs(s.task_sleep);
  if (use_shell && s.shell_sleep > 0) run.os.SleepMs(s.shell_sleep);
  TraceNumber(trace_level, "BUILD", "RUNST", code);
  if (s.inhibit_chdir) run.os.ChangeDir(start_dir);
  if (response_file) RemoveResponseFile(run);
  return code;
}

// Reports a failed command; returns true when the rest of the list is
// abandoned. Ends the run when the failure is not ignored.
bool ApplyErrorPolicy(Run& run, const Command* command, std::int32_t code) {
  const Settings& s = run.settings;
  if (code == -1) {
    std::fflush(stdout);
    std::fprintf(stderr, "make: %s\n", run.os.ErrorText(0).c_str());
  }
  const bool ignored = s.ignore_errors || (command->flags & CMD_IGNORE);
  const char* suffix = "";
  if (s.keep_going) {
    if (!ignored) suffix = " (target aborted)";
  } else if (ignored) {
    suffix = " (ignored)";
  }
  Report("\n\n*** Error code " + std::to_string(code) + suffix);
  std::printf("\n");
  if (s.keep_going) return true;
  if (!ignored) std::exit(1);
  return false;
}

}  // namespace

void Build(Run& run, const std::vector<Command*>& commands) {
  if (commands.empty()) return;
  const std::optional<std::string> make_program = EnterMacro(run, "MAKE")->value;
  const std::string start_dir = run.os.CurrentDir();
  const Settings& s = run.settings;

  for (Command* command : commands) {
    // Whatever the command does may change files or the current directory.
    FilesMayHaveChanged(run);
    FlushOutput();
    const std::string expanded = ExpandMacros(run, command->text);
    TraceText(s.debug_level, "BUILD", "SCMD", expanded);
    if (!(command->flags & CMD_NOECHO) && !s.silent_mode) {
      std::fwrite(expanded.data(), 1, expanded.size(), stdout);
      std::fputc('\n', stdout);
    }
    std::vector<std::string> words = SplitWords(expanded);
    if (words.empty()) continue;  // nothing to run

    std::string text_to_start = expanded;
    const bool response_file = PrepareResponseFile(run, expanded, &words, &text_to_start);
    if (make_program && words[0] == *make_program) {
      NestedMake(run, words);
      continue;
    }
    if (!s.inhibit_chdir && IsDirectoryChange(words[0])) {
      ChangeDirectory(run, words);
      continue;
    }
    if (s.no_execute) continue;

    const std::int32_t code =
        StartCommand(run, command, expanded, words, text_to_start, start_dir, response_file);
    if (code != 0 && ApplyErrorPolicy(run, command, code)) return;
  }
}

}  // namespace vanto
