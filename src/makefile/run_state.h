// What one run of the make program has read and is working on: its tables,
// its reference time, its first target, its suffix list and the names it is
// making right now. The outermost run and every nested make each own one.
#pragma once

#include <string_view>
#include <vector>

#include "makefile/datim.h"
#include "makefile/tables.h"

namespace vanto {

struct RunState {
  // A nested run starts with the suffix list of the run that started it in
  // force, until its own makefiles name one.
  explicit RunState(const Target* inherited_suffix_targ = nullptr)
      : suffix_targ(inherited_suffix_targ) {}
  RunState(const RunState&) = delete;
  RunState& operator=(const RunState&) = delete;

  NameTables tables;
  Datim run_datim = kMaxNegTime;
  Target* first_target = nullptr;
  const Target* suffix_targ = nullptr;

  // Names whose targets are being made, outermost first, to report cycles.
  std::vector<FileNode*> make_stack;
  // Names being inferred by suffix rules right now, outermost first, and
  // the suffix rules applied along that chain: a chain uses each rule once.
  std::vector<std::string_view> inference_stack;
  std::vector<const Target*> suffix_rule_stack;
};

}  // namespace vanto
