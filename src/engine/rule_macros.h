// The dependency lists that a rule's commands see beside $@: $? the
// dependencies newer than the target and $^ all of them, each name once, in
// the order of the rule (a suffix rule's own prerequisite first).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "makefile/datim.h"
#include "makefile/settings.h"
#include "makefile/tables.h"

namespace vanto {

struct DependencyWords {
  std::string newer;  // $?
  std::string all;    // $^
};

// inferred: the prerequisite a suffix rule found, or empty; inferred_newer:
// whether it counts as newer than the target. Every dependency counts as
// newer when the target is absent or -a forces the rebuild; the others by
// the stamps recorded for them.
DependencyWords ListDependencies(const Settings& settings, const Stamp& target_stamp,
                                 std::string_view inferred, bool inferred_newer,
                                 std::span<FileNode* const> deps);

}  // namespace vanto
