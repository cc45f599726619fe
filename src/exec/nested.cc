#include "exec/nested.h"

namespace vanto {

bool IsDirectoryChange(const std::string& first_word) {
  return first_word == "cd" || first_word == "chdir";
}

std::optional<std::string> ChangeDirectory(Environment& env, FileSystem& files,
                                           const std::string& text,
                                           const std::vector<std::string>& words) {
  if (words.size() > 2) {
    return "Not run: " + text + ": the rest of the line after the folder would be lost; write " +
           words[0] + " and each further command on a line of its own";
  }
  int error = 0;
  if (words.size() == 2 && !env.ChangeDir(words[1], &error)) {
    return "Can't change directory to " + words[1] + ": " + files.ErrorText(error);
  }
  return std::nullopt;
}

std::string WorkingDirectory(Environment& env, bool inhibit_chdir, const std::string& start_dir) {
  return inhibit_chdir ? start_dir : env.CurrentDir();
}

}  // namespace vanto
