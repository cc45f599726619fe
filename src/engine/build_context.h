// What the build engine works with during one run: the run's state, the
// settings, the files, the stamps, the macros and the command runner.
#pragma once

#include "engine/stamp_cache.h"
#include "exec/command_runner.h"
#include "makefile/macros.h"
#include "makefile/run_state.h"
#include "makefile/settings.h"
#include "platform/file_system.h"

namespace vanto {

struct BuildContext {
  RunState& state;
  const Settings& settings;
  FileSystem& files;
  Stamps& stamps;
  Macros& macros;
  CommandRunner& runner;
};

// What Make and DefaultRule report.
enum class MakeResult {
  kAbsent,    // nothing ran and the file does not exist
  kUpToDate,  // nothing ran; the name was made before or its file exists
  kMadeNow,   // commands ran, or the target was touched
  kFailed,    // its commands, or those of something it needs, failed (-k): not made
};

// WORRY: whether an absent name that nothing can make ends the run.
enum class Worry { kNo, kYes };
// MUSTBUILD: the explicit dependencies (or -a) found the target out of
// date, so a suffix rule whose prerequisite exists applies whatever the
// stamps say.
enum class MustBuild { kNo, kYes };

}  // namespace vanto
