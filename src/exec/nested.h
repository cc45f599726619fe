// The commands the make program carries out itself: a nested make, run in
// this process with tables of its own, and a change of the program's own
// current directory.
#pragma once

#include <string>
#include <vector>

namespace vanto {

class Run;

// Nested runs go at most this deep.
constexpr int kMaxNestedRuns = 1000;

// Runs the words (the first being the program's name) as a nested run.
void NestedMake(Run& run, const std::vector<std::string>& words);

// "cd dir" or "chdir dir": changes the current directory; a failure is silent.
bool IsDirectoryChange(const std::string& first_word);
void ChangeDirectory(Run& run, const std::vector<std::string>& words);

// The directory a started command runs in.
std::string WorkingDirectory(Run& run, const std::string& start_dir);

}  // namespace vanto
