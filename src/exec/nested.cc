#include "exec/nested.h"

#include "makefile/diag.h"
#include "makefile/words.h"

namespace vanto {

bool IsDirectoryChange(const std::string& first_word) {
  return first_word == "cd" || first_word == "chdir";
}

DirectoryCommand ParseDirectoryCommand(const ShellConventions& shell, std::string_view text) {
  DirectoryCommand result;
  size_t i = 0;
  const auto skip_white = [&] {
    while (i < text.size() && IsWhite(text[i])) ++i;
  };
  skip_white();
  while (i < text.size() && !IsWhite(text[i])) ++i;  // "cd" or "chdir"
  skip_white();
  // The folder: one word, whose quoted parts may hold blanks and separators.
  while (i < text.size() && !IsWhite(text[i]) && text[i] != ';' && text[i] != '&') {
    const char c = text[i++];
    if (shell.quoting_characters.find(c) == std::string::npos) {
      result.dir.push_back(c);
      continue;
    }
    const size_t close = text.find(c, i);
    if (close == std::string_view::npos) {
      // An unclosed quote: the command processor would refuse the line.
      result.kind = DirectoryCommand::Kind::kOther;
      return result;
    }
    result.dir.append(text.substr(i, close - i));
    i = close + 1;
  }
  skip_white();
  const std::string_view after = text.substr(i);
  if (after.empty() || after[0] == '#') return result;
  size_t separator = 0;
  if (after.starts_with("&&")) {
    separator = 2;
  } else if (after[0] == ';' || (after[0] == '&' && shell.ampersand_separates_commands)) {
    separator = 1;
  }
  std::string_view rest = separator == 0 ? std::string_view() : after.substr(separator);
  while (!rest.empty() && IsWhite(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsWhite(rest.back())) rest.remove_suffix(1);
  if (separator == 0 || result.dir.empty() || (rest.empty() && after[0] != ';')) {
    result.kind = DirectoryCommand::Kind::kOther;
  } else if (!rest.empty()) {
    // "cd dir;" with nothing after it is the cd alone.
    result.kind = DirectoryCommand::Kind::kCompound;
    result.rest = std::string(rest);
  }
  return result;
}

std::int32_t RunDirectoryCommand(Environment& env, FileSystem& files,
                                 const ShellConventions& shell, bool no_execute,
                                 const std::string& text,
                                 const std::function<std::int32_t(const std::string&)>& run_rest) {
  // Under -n nothing is started, so what needs the folder cannot go wrong.
  const std::int32_t failed = no_execute ? 0 : 1;
  const DirectoryCommand command = ParseDirectoryCommand(shell, text);
  if (command.kind == DirectoryCommand::Kind::kOther) {
    Report("Not run: " + text +
           ": only a folder, or a folder and \"&&\" or \";\" and one further command, may "
           "follow cd");
    return failed;
  }
  if (command.dir.empty()) return 0;  // a bare cd
  const std::string before = env.CurrentDir();
  int error = 0;
  if (!env.ChangeDir(command.dir, &error)) {
    Report("Can't change directory to " + command.dir + ": " + files.ErrorText(error));
    return failed;
  }
  if (command.kind == DirectoryCommand::Kind::kAlone) return 0;
  const std::int32_t code = run_rest(command.rest);
  // Later commands run where the line began, as after a command processor's cd.
  if (!env.ChangeDir(before, &error)) {
    Fatal("Can't change directory back to " + before + ": " + files.ErrorText(error));
  }
  return code;
}

std::string WorkingDirectory(Environment& env, bool inhibit_chdir, const std::string& start_dir) {
  return inhibit_chdir ? start_dir : env.CurrentDir();
}

}  // namespace vanto
