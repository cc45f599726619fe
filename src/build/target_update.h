// Brings targets up to date: makes a target's explicit dependencies first,
// compares stamps, and runs (or touches) the target when it is out of date.
// Names without a rule of their own go to the suffix rules.
#pragma once

#include <string>
#include <string_view>

#include "makefile/tables.h"

namespace vanto {

class Run;
struct Settings;

// What Make and DefaultRule report.
enum MakeResult : int {
  kMadeNow = 1,       // commands ran, or the target was touched
  kUpToDate = -1,     // nothing ran; the name was made before or its file exists
  kAbsent = 0,        // nothing ran and the file does not exist
};

// Makes the named target. worry: an absent name that nothing can make ends
// the run with an error.
int Make(Run& run, const std::string& name, bool worry);

// 1 when forced, when newer is newer than older, or when they are equal
// under -m.
bool OutOfDate(const Settings& settings, bool force, Datim newer, Datim older);

// Sets the macros *, < and @ for the commands of a rule.
void SetDynamicMacros(Run& run, std::string_view star, std::string_view less, std::string_view at);

}  // namespace vanto
