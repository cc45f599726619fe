// The option settings of the whole process. A switch once moved by an
// option is never moved back (except -k by -S and -s/-t by -n); a nested run
// inherits them and may add to them.
#pragma once

#include <cstdint>

#include "platform/jobserver.h"
#include "platform/shell_conventions.h"

namespace vanto {

struct Settings {
  Settings() = default;
  // The defaults that differ by platform come from its conventions.
  explicit Settings(const ShellConventions& shell) : shell_sleep(shell.shell_pause_ms) {}

  int debug_level = 0;               // -d, -dN
  bool force_build = false;          // -a
  bool force_shell = false;          // -C
  bool assign_overrides_env = true;  // cleared by -e
  bool ignore_errors = false;        // -i, .IGNORE
  bool keep_going = false;           // -k, cleared by -S
  bool rebuild_same_date = false;    // -m
  bool no_execute = false;           // -n
  std::int32_t task_sleep = 0;       // -p<ms>
  std::int32_t end_sleep = 0;        // -q<ms>
  bool use_default_rules = true;     // cleared by -r
  bool silent_mode = false;          // -s, .SILENT
  bool touch_mode = false;           // -t
  std::int32_t shell_sleep = 500;    // -u<ms>; the platform's default replaces this one
  bool inhibit_chdir = false;        // -y
  int version_count = 0;             // each -V
  int max_jobs = 1;                  // -j<n>; 0 for -j alone: one per processor
  bool jobs_on_command_line = false;  // -j came from the command line
  double max_load = 0;               // -l<n>; 0: no limit
  JobServerStyle jobserver_style = JobServerStyle::kPipe;  // --jobserver-style=
};

}  // namespace vanto
