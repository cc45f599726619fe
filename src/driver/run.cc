#include "driver/run.h"

#include <cstdio>

#include "build/datim.h"
#include "build/stamps.h"
#include "build/target_update.h"
#include "driver/diag.h"
#include "driver/options.h"
#include "exec/command_runner.h"
#include "makefile/macros.h"
#include "makefile/parser.h"
#include "makefile/words.h"

namespace vanto {

namespace {

constexpr const char* kDefaultRules = "default.mak";
constexpr const char* kDefaultMakefiles[] = {"makefile", "Makefile"};

}  // namespace

Run::Run(Process& p, const Target* inherited_suffix_targ)
    : process(p), os(p.os), settings(p.settings), suffix_targ(inherited_suffix_targ) {}

void Run::ReadMakefiles(const std::vector<std::string>& makefile_words) {
  const MakefileStampReader stamp_reader(*this);
  first_target = nullptr;
  if (settings.use_default_rules) {
    std::string text;
    const std::optional<std::string> path = os.FindOnSearchPath(kDefaultRules);
    if (path && os.ReadFile(*path, &text)) {
      if (settings.debug_level >= 1) std::printf("*** Reading default rules from %s\n", path->c_str());
      ParseText(*this, text, 0);
    }
  }

  first_target = nullptr;
  if (!makefile_words.empty()) {
    for (const std::string& name : makefile_words) {
      if (!ParseMakefile(*this, name, 0)) Fatal("Can't open " + name);
    }
    return;
  }
  for (const char* name : kDefaultMakefiles) {
    if (settings.debug_level >= 1) std::printf("*** Accessing makefile '%s'\n", name);
    if (!os.FileExists(name)) continue;
    if (settings.debug_level >= 1) std::printf("*** Reading %s\n", name);
    if (!ParseMakefile(*this, name, 0)) Fatal(std::string("Can't open ") + name);
    return;
  }
}

void Run::RunSpecialTarget(const char* name) {
  if (const Target* t = tables.LookupTarget(name)) Build(*this, t->cmds);
}

int Run::Main(const std::vector<std::string>& words) {
  run_datim = CurrentDatim(os, settings.debug_level);
  WordLists lists;
  SetMacro(*this, "MAKE", "make");

  const std::optional<std::string> makeflags = os.GetEnv("MAKEFLAGS");
  if (makeflags && !makeflags->empty()) {
    ParseOptions(process, SplitWords(*makeflags), OptionSource::kEnvironment, &lists);
  }
  const std::vector<std::string> arguments(words.empty() ? words.end() : words.begin() + 1,
                                           words.end());
  ParseOptions(process, arguments, OptionSource::kCommandLine, &lists);

  if (settings.debug_level >= 1) {
    std::printf("*** Current date and time is ");
    PrintDatim(settings.debug_level, run_datim);
    std::printf("\n");
  }
  if (settings.no_execute) {
    settings.touch_mode = false;
    settings.silent_mode = false;
  }

  ReadMakefiles(lists.makefiles);
  for (const std::string& word : lists.macros) AssignMacro(*this, word);

  if (const Target* response = tables.LookupTarget(".RESPONSE"); response && !response->cmds.empty()) {
    process.response_programs = SplitWords(ExpandMacros(*this, response->cmds[0]->text));
  }

  RunSpecialTarget(".BEFORE");
  RunSpecialTarget(".INIT");
  for (const std::string& target : lists.targets) Make(*this, target, true);
  if (lists.targets.empty() && first_target != nullptr) Make(*this, first_target->name(), true);
  RunSpecialTarget(".DONE");
  RunSpecialTarget(".AFTER");

  TraceText(settings.debug_level, "MAIN", "before FFLUSH(NULL)", "ZERO");
  std::fflush(nullptr);
  if (settings.end_sleep > 0) os.SleepMs(settings.end_sleep);
  TraceText(settings.debug_level, "MAIN", "returns", "ZERO");
  return 0;
}

}  // namespace vanto
