#include "exec/nested.h"

#include "driver/diag.h"
#include "driver/run.h"

namespace vanto {

void NestedMake(Run& run, const std::vector<std::string>& words) {
  // A makefile that starts itself again without end would otherwise run
  // until the stack is exhausted.
  if (run.process.nested_runs >= kMaxNestedRuns) Fatal("Too many nested makes");
  ++run.process.nested_runs;
  {
    // The nested run's tables are released when it goes out of scope; the
    // outer run's state was never touched.
    Run nested(run.process, run.suffix_targ);
    nested.Main(words);
  }
  --run.process.nested_runs;
}

bool IsDirectoryChange(const std::string& first_word) {
  return first_word == "cd" || first_word == "chdir";
}

void ChangeDirectory(Run& run, const std::vector<std::string>& words) {
  if (words.size() >= 2) run.os.ChangeDir(words[1]);
}

std::string WorkingDirectory(Run& run, const std::string& start_dir) {
  return run.settings.inhibit_chdir ? start_dir : run.os.CurrentDir();
}

}  // namespace vanto
