// Reads makefiles into the run's tables: rule lines become targets with
// their dependencies, indented lines become the commands of the rule above
// them, assignment lines set macros and include lines read another makefile
// in place.
#pragma once

#include <string>
#include <string_view>

namespace vanto {

class Run;

// Includes nest at most this deep.
constexpr int kMaxIncludeDepth = 64;

// Reads the named makefile; false when it cannot be opened.
bool ParseMakefile(Run& run, const std::string& path, int depth);

// Reads makefile text that is already in memory.
void ParseText(Run& run, std::string_view text, int depth);

}  // namespace vanto
