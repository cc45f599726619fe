// Runs one list of commands: expands, echoes and then runs each command as
// a nested make, a directory change or a child process, and applies the
// error policy of -i, -k and the '-' prefix.
#pragma once

#include <vector>

#include "makefile/tables.h"

namespace vanto {

class Run;

void Build(Run& run, const std::vector<Command*>& commands);

}  // namespace vanto
