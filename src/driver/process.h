// What belongs to the whole process rather than to one run: the operating
// system, the option settings, the response-file program list, the count of
// changes that stamps read earlier must give way to, how deep nested runs go
// right now and the stack they share. A nested run shares this object. See
// doc/design.md, "Process-wide state".
#pragma once

#include "engine/stamp_cache.h"
#include <memory>

#include "exec/jobs.h"
#include "exec/response_file.h"
#include "makefile/settings.h"
#include "platform/platform.h"

namespace vanto {

struct Process {
  explicit Process(Platform platform)
      : os(platform), settings(platform.shell), jobs(platform) {}

  Platform os;
  Settings settings;
  ResponsePrograms response_programs;
  FileGeneration file_generation;
  // How many nested runs are running inside each other right now.
  int nested_runs = 0;
  // The stack of the thread the runs go on.
  StackBounds stack;
  // The command lists that run side by side (-j), for every run, and the
  // pool of job tokens shared with other makes, if any.
  Jobs jobs;
  std::unique_ptr<JobServer> job_server;
};

}  // namespace vanto
