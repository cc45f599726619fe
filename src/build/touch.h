// Touch mode: an out-of-date target gets the current time instead of being
// rebuilt, and an absent one is created empty.
#pragma once

#include <string>

namespace vanto {

class Run;

// Touches the file or ends the run with status 1.
void Touch(Run& run, const std::string& name);

}  // namespace vanto
