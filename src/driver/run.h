// One run of the make program: its tables, its reference time, the targets
// it was asked for, its first target and its suffix list. The outermost run
// and every nested make are each one Run object; what belongs to the whole
// process lives in the shared Process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "driver/process.h"
#include "makefile/tables.h"

namespace vanto {

class Run {
 public:
  // A nested run starts with the suffix list of the run that started it in
  // force, until its own makefiles name one.
  Run(Process& process, const Target* inherited_suffix_targ);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // The whole run over an argument list whose first word is the program's
  // name. Returns 0; every failure ends the process.
  int Main(const std::vector<std::string>& words);

  Process& process;
  Platform& os;
  Settings& settings;
  NameTables tables;
  Datim run_datim = kMaxNegTime;
  Target* first_target = nullptr;
  const Target* suffix_targ = nullptr;

  // Names whose targets are being made, outermost first, to report cycles.
  std::vector<FileNode*> make_stack;
  // Names being inferred by suffix rules right now, outermost first.
  std::vector<std::string_view> inference_stack;

 private:
  void ReadMakefiles(const std::vector<std::string>& makefile_words);
  void RunSpecialTarget(const char* name);
};

}  // namespace vanto
