// What belongs to the whole process rather than to one run: the option
// settings, the debug level, the version counter, the response-file program
// list and the operating system. A nested run shares this object.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace vanto {

// Option settings. A switch once moved by an option is never moved back
// (except -k by -S and -s/-t by -n); a nested run inherits and may add to them.
struct Settings {
  int debug_level = 0;                // -d, -dN
  bool force_build = false;           // -a
  bool force_shell = false;           // -C
  bool assign_overrides_env = true;   // cleared by -e
  bool ignore_errors = false;         // -i, .IGNORE
  bool keep_going = false;            // -k, cleared by -S
  bool rebuild_same_date = false;     // -m
  bool no_execute = false;            // -n
  std::int32_t task_sleep = 0;        // -p<ms>
  std::int32_t end_sleep = 0;         // -q<ms>
  bool use_default_rules = true;      // cleared by -r
  bool silent_mode = false;           // -s, .SILENT
  bool touch_mode = false;            // -t
  std::int32_t shell_sleep = 500;     // -u<ms>
  bool inhibit_chdir = false;         // -y
  int version_count = 0;              // each -V
};

struct Process {
  explicit Process(Platform& platform) : os(platform) {}

  Platform& os;
  Settings settings;
  // Programs that take their arguments from a response file (.RESPONSE);
  // unset until a run's makefiles define one.
  std::optional<std::vector<std::string>> response_programs;
  // Counts what may have changed files or the current directory (commands,
  // touches); stamps read ahead hold only while it stands still.
  std::uint32_t file_generation = 1;
  // How many nested runs are running inside each other right now.
  int nested_runs = 0;
};

}  // namespace vanto
