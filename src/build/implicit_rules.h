// Finds commands for a name that has none of its own: the first suffix rule
// whose prerequisite exists or can be made (chaining through absent ones),
// else the commands of .DEFAULT.
#pragma once

#include <string>

#include "build/build_context.h"

namespace vanto {

// file is the name's FileNode, or null when it has none.
MakeResult DefaultRule(BuildContext& ctx, const std::string& name, FileNode* file, Worry worry,
                       MustBuild mustbuild);

}  // namespace vanto
