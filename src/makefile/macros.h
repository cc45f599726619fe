// Macros: named texts assigned by makefile lines and name=value words, taken
// from the environment the first time a name is mentioned, and expanded at
// each use. A macro that came from the environment writes its assignments
// back to it, so later commands see them.
#pragma once

#include <string>
#include <string_view>

#include "makefile/tables.h"

namespace vanto {

class Run;

// The macro of that name, created (from the environment) when absent.
Macro* EnterMacro(Run& run, std::string_view name);

// Performs "name = value" or "name += value"; false when the text holds no '='.
bool AssignMacro(Run& run, std::string_view text);

// Gives a macro a value; under -e a macro from the environment keeps its own.
void SetMacro(Run& run, std::string_view name, std::string_view value);

// The text with every $(name), ${name} and $c replaced by the macro's
// expanded value.
std::string ExpandMacros(Run& run, std::string_view text);

}  // namespace vanto
