// Turns words into settings: the option letters of MAKEFLAGS and of the
// command line, the -V version lines and the usage text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "makefile/settings.h"

namespace vanto {

// The words an option pass does not consume, in order: targets to make,
// makefiles named with -f, and name=value macro definitions.
struct WordLists {
  std::vector<std::string> targets;
  std::vector<std::string> makefiles;
  std::vector<std::string> macros;
  // The long options ("--name" or "--name=value") of another make's
  // MAKEFLAGS, such as --jobserver-auth=R,W: kept, with no meaning yet.
  std::vector<std::string> long_options;
};

enum class OptionSource {
  kEnvironment,  // the words of MAKEFLAGS: -f is refused
  kCommandLine,
  // The words of MAKEFLAGS as another make writes it (MAKELEVEL is set):
  // a first word of letters alone is option letters; "--name" words are
  // long options; only the letters whose meaning the other makes share
  // count and the others are passed over; "--" alone ends the options.
  kOtherMake,
};

// Applies the option words to the settings and sorts the other words into
// the lists. system_name is shown by -V.
void ParseOptions(Settings& settings, std::string_view system_name,
                  const std::vector<std::string>& words, OptionSource source, WordLists* lists);

// Prints the next of the three version lines.
void ShowVersion(Settings& settings, std::string_view system_name);

// Prints the usage text and ends the process with status 1.
[[noreturn]] void ShowUsage();

// The number at the start of a text: optional leading blanks, a sign and
// digits; 0 without digits. Saturates at the limits of a 32-bit value.
std::int32_t LeadingNumber(std::string_view text);

}  // namespace vanto
