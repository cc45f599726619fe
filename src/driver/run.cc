#include "driver/run.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "engine/target_update.h"
#include "engine/time_stamps.h"
#include "driver/options.h"
#include "exec/shell.h"
#include "makefile/diag.h"
#include "makefile/parser.h"
#include "makefile/words.h"

namespace vanto {

namespace {

constexpr const char* kDefaultRules = "default.mak";
constexpr const char* kDefaultMakefiles[] = {"makefile", "Makefile"};

}  // namespace

Run::Run(Process& p, const Target* inherited_suffix_targ)
    : process(p),
      state(inherited_suffix_targ),
      macros(state.tables, p.os.env, p.settings),
      stamps(p.os.files, p.settings, p.file_generation, state.tables),
      runner(
          p.os, p.settings, macros, p.response_programs,
          RunnerHooks{[this](const std::vector<std::string>& words) { return NestedMake(words); },
                      [this] { process.file_generation.FilesMayHaveChanged(); }},
          &p.jobs) {
  // "NAME != command" runs the command while the makefile is read.
  macros.SetCommandOutput([this](const std::string& command) {
    process.file_generation.FilesMayHaveChanged();
    const Platform& os = process.os;
    return CommandOutput(os.env, os.processes, os.files, os.shell, command);
  });
}

BuildContext Run::Context() {
  return BuildContext{state, process.settings, process.os.files, stamps, macros, runner};
}

void Run::ReadMakefiles(const std::vector<std::string>& makefile_words) {
  const Settings& settings = process.settings;
  Parser parser(state, macros, process.settings, process.os.files, process.os.shell);
  const Stamps::MakefileReadAhead read_ahead(stamps);
  if (settings.use_default_rules) {
    const std::optional<std::string> path = process.os.env.FindOnSearchPath(kDefaultRules);
    if (std::unique_ptr<InputFile> file =
            path ? process.os.files.OpenForReading(*path, nullptr) : nullptr) {
      if (settings.debug_level >= 1)
        std::printf("*** Reading default rules from %s\n", path->c_str());
      parser.ParseDefaultRules(std::move(file), *path);
    }
  }

  // A makefile that does not open ends the run, with the reason.
  auto read = [&](const std::string& name) {
    int error = 0;
    if (!parser.ParseMakefile(name, 0, &error)) {
      Fatal("Can't open " + name + process.os.files.Reason(error));
    }
  };
  // The first target comes from the makefiles, never from the default rules.
  state.first_target = nullptr;
  if (!makefile_words.empty()) {
    for (const std::string& name : makefile_words) read(name);
    return;
  }
  for (const char* name : kDefaultMakefiles) {
    if (settings.debug_level >= 1) std::printf("*** Accessing makefile '%s'\n", name);
    if (!process.os.files.FileExists(name)) continue;
    if (settings.debug_level >= 1) std::printf("*** Reading %s\n", name);
    read(name);
    return;
  }
}

// -jN makes a pool of N-1 tokens that the commands' own makes share (the
// run's first list needs none); without -j on the command line, a pool
// that another make names in MAKEFLAGS is joined instead. Nested runs
// share what the outermost run set up.
void Run::SetUpJobs(const std::vector<std::string>& long_options) {
  Settings& settings = process.settings;
  constexpr std::string_view kAuth = "--jobserver-auth=";
  constexpr std::string_view kFds = "--jobserver-fds=";
  if (!settings.jobs_on_command_line) {
    for (const std::string& word : long_options) {
      std::string_view auth = word;
      if (auth.starts_with(kAuth)) {
        auth.remove_prefix(kAuth.size());
      } else if (auth.starts_with(kFds)) {
        auth.remove_prefix(kFds.size());
      } else {
        continue;
      }
      process.job_server = process.os.processes.JoinJobServer(auth);
    }
    if (process.job_server != nullptr) {
      process.jobs.Configure(0, settings.max_load, process.job_server.get());
      return;
    }
  }
  process.jobs.Configure(settings.max_jobs, settings.max_load, nullptr);
  const int slots = settings.max_jobs == 0 ? process.os.processes.ProcessorCount()
                                           : settings.max_jobs;
  if (slots <= 1 || settings.no_execute || settings.touch_mode) return;
  int error = 0;
  process.job_server =
      process.os.processes.CreateJobServer(slots - 1, settings.jobserver_style, &error);
  if (process.job_server == nullptr) return;  // the commands' makes go their own way
  process.jobs.Configure(slots, settings.max_load, process.job_server.get());
  std::string makeflags = process.os.env.GetEnv("MAKEFLAGS").value_or("");
  if (!makeflags.empty()) makeflags += ' ';
  process.os.env.SetEnv("MAKEFLAGS", makeflags + process.job_server->MakeflagsWord());
}

void Run::RunSpecialTarget(const char* name) {
  // A failure under -k is counted by the runner and shows in the exit status.
  if (const Target* t = state.tables.LookupTarget(name)) (void)runner.Build(t->cmds);
}

int Run::NestedMake(const std::vector<std::string>& words) {
  // A makefile that starts itself again without end would otherwise run
  // until the stack is exhausted.
  if (process.nested_runs >= kMaxNestedRuns) Fatal("Too many nested makes");
  // Under a limit on memory the stack may end long before that.
  if (process.stack.Left() < kNestedRunStack) {
    Fatal("Too many nested makes: no stack left for another");
  }
  ++process.nested_runs;
  int status = 0;
  {
    // The nested run's tables are released when it goes out of scope; the
    // outer run's state was never touched.
    Run nested(process, state.suffix_targ);
    status = nested.Main(words);
  }
  --process.nested_runs;
  return status;
}

int Run::Main(const std::vector<std::string>& words) {
  Settings& settings = process.settings;
  const std::string& system_name = process.os.shell.system_name;
  state.run_datim = CurrentDatim(process.os.files, settings.debug_level);
  WordLists lists;
  macros.Set("MAKE", "make");

  const std::optional<std::string> makeflags = process.os.env.GetEnv("MAKEFLAGS");
  if (makeflags && !makeflags->empty()) {
    // Other makes export MAKELEVEL to their commands, and MAKEFLAGS in their form.
    const OptionSource source = process.os.env.GetEnv("MAKELEVEL") ? OptionSource::kOtherMake
                                                                   : OptionSource::kEnvironment;
    ParseOptions(settings, system_name, SplitWords(*makeflags), source, &lists);
  }
  const std::vector<std::string> arguments(words.empty() ? words.end() : words.begin() + 1,
                                           words.end());
  ParseOptions(settings, system_name, arguments, OptionSource::kCommandLine, &lists);

  if (settings.debug_level >= 1) {
    std::printf("*** Current date and time is ");
    PrintDatim(settings.debug_level, state.run_datim);
    std::printf("\n");
  }
  if (settings.no_execute) {
    settings.touch_mode = false;
    settings.silent_mode = false;
  }

  macros.NoteCommandLine(lists.macros);
  if (process.nested_runs == 0) SetUpJobs(lists.long_options);
  ReadMakefiles(lists.makefiles);
  if (state.tables.LookupTarget(".NOTPARALLEL") != nullptr) runner.AllowParallel(false);
  for (const std::string& word : lists.macros) macros.Assign(word);
  macros.ExportPending();

  if (const Target* response = state.tables.LookupTarget(".RESPONSE");
      response && !response->cmds.empty()) {
    process.response_programs = SplitWords(macros.Expand(response->cmds[0]->text));
  }

  RunSpecialTarget(".BEFORE");
  RunSpecialTarget(".INIT");
  BuildContext ctx = Context();
  for (const std::string& target : lists.targets) {
    Make(ctx, state.tables.LookupFile(target), target, Worry::kYes);
  }
  if (lists.targets.empty() && state.first_target != nullptr) {
    Make(ctx, state.first_target->tfile, state.first_target->name(), Worry::kYes);
  }
  // The lists that run side by side end before the closing lists run.
  runner.WaitForJobs();
  RunSpecialTarget(".DONE");
  RunSpecialTarget(".AFTER");

  TraceText(settings.debug_level, "MAIN", "before FFLUSH(NULL)", "ZERO");
  FlushOutput();
  if (settings.end_sleep > 0) process.os.processes.SleepMs(settings.end_sleep);
  TraceText(settings.debug_level, "MAIN", "returns", "ZERO");
  // Failures that -k kept going after still fail the run.
  return runner.failed_lists() > 0 ? 1 : 0;
}

}  // namespace vanto
