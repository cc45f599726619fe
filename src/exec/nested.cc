#include "exec/nested.h"

namespace vanto {

bool IsDirectoryChange(const std::string& first_word) {
  return first_word == "cd" || first_word == "chdir";
}

void ChangeDirectory(Environment& env, const std::vector<std::string>& words) {
  if (words.size() >= 2) env.ChangeDir(words[1]);
}

std::string WorkingDirectory(Environment& env, bool inhibit_chdir, const std::string& start_dir) {
  return inhibit_chdir ? start_dir : env.CurrentDir();
}

}  // namespace vanto
