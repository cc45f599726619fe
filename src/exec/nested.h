// The commands the make program carries out itself: a nested make, run in
// this process with tables of its own by whoever installs the hook, and a
// change of the program's own current directory.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/environment.h"

namespace vanto {

// Runs the words (the first being the program's name) as a nested run.
using NestedMakeHook = std::function<void(const std::vector<std::string>&)>;

// "cd dir" or "chdir dir": changes the current directory; a failure is silent.
bool IsDirectoryChange(const std::string& first_word);
void ChangeDirectory(Environment& env, const std::vector<std::string>& words);

// The directory a started command runs in: the current one, or under -y
// (inhibit_chdir) the one the command list started in.
std::string WorkingDirectory(Environment& env, bool inhibit_chdir, const std::string& start_dir);

}  // namespace vanto
