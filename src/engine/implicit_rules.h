// Finds commands for a name that has none of its own: the first suffix rule
// whose prerequisite exists or can be made (chaining through absent ones),
// else the commands of .DEFAULT.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/build_context.h"

namespace vanto {

// Appends to *names, in the order the suffix rules look at them, the
// prerequisites they would try for the name: those they read while each
// one tried exists and is not newer.
void AddSuffixPrerequisites(const RunState& state, std::string_view name,
                            std::vector<std::string>* names);

// file is the name's FileNode, or null when it has none.
MakeResult DefaultRule(BuildContext& ctx, const std::string& name, FileNode* file, Worry worry,
                       MustBuild mustbuild);

}  // namespace vanto
