// Finds commands for a name that has none of its own: the first suffix rule
// whose prerequisite exists or can be made (chaining through absent ones),
// else the commands of .DEFAULT.
#pragma once

#include <string>

#include "makefile/tables.h"

namespace vanto {

class Run;

// file is the name's FileNode, or null when it has none. mustbuild: the
// explicit dependencies (or -a) found the target out of date, so a suffix
// rule whose prerequisite exists applies whatever the stamps say. Returns a
// MakeResult.
int DefaultRule(Run& run, const std::string& name, FileNode* file, bool worry, bool mustbuild);

}  // namespace vanto
