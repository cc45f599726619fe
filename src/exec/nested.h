// The commands the make program carries out itself: a nested make, run in
// this process with tables of its own by whoever installs the hook, and a
// change of the program's own current directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace vanto {

// Runs the words (the first being the program's name) as a nested run and
// returns its exit status: not 0 when failures were kept going after (-k).
using NestedMakeHook = std::function<int(const std::vector<std::string>&)>;

// "cd" or "chdir": the command changes the program's current directory.
bool IsDirectoryChange(const std::string& first_word);

// Carries out "cd dir" (text is the whole command, words its words). A bare
// "cd" does nothing. Returns the report of a failure: a folder that cannot be
// entered, or a line that holds more than the folder, which is not run at all
// (it would run the rest in the wrong place or not at all).
std::optional<std::string> ChangeDirectory(Environment& env, FileSystem& files,
                                           const std::string& text,
                                           const std::vector<std::string>& words);

// The directory a started command runs in: the current one, or under -y
// (inhibit_chdir) the one the command list started in.
std::string WorkingDirectory(Environment& env, bool inhibit_chdir, const std::string& start_dir);

}  // namespace vanto
