// One run of the make program, from its words to its end: reads the options
// and the makefiles, then makes the targets asked for. The outermost run and
// every nested make are each one Run object with a state of their own; what
// belongs to the whole process lives in the shared Process.
#pragma once

#include <string>
#include <vector>

#include "engine/build_context.h"
#include "engine/stamp_cache.h"
#include "driver/process.h"
#include "exec/command_runner.h"
#include "makefile/macros.h"
#include "makefile/run_state.h"

namespace vanto {

// Nested runs go at most this deep.
constexpr int kMaxNestedRuns = 1000;
// A nested run starts only with this much stack left for it and what it
// makes (a level takes a few KiB, and a few hundred bytes more for each
// level of the dependency chain it runs in).
constexpr size_t kNestedRunStack = size_t{256} << 10;

class Run {
 public:
  // A nested run starts with the suffix list of the run that started it in
  // force, until its own makefiles name one.
  Run(Process& process, const Target* inherited_suffix_targ);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The whole run over an argument list whose first word is the program's
  // name. Returns 0, or 1 when a failure was kept going after (-k); every
  // other failure ends the process.
  int Main(const std::vector<std::string>& words);

  Process& process;
  RunState state;
  Macros macros;
  Stamps stamps;
  CommandRunner runner;

 private:
  BuildContext Context();
  void ReadMakefiles(const std::vector<std::string>& makefile_words);
  void RunSpecialTarget(const char* name);
  void SetUpJobs(const std::vector<std::string>& long_options);
  // A command that starts the make program again: a new run in this process.
  // Returns the nested run's exit status.
  int NestedMake(const std::vector<std::string>& words);
};

}  // namespace vanto
