// Reads makefiles into a run's tables: rule lines become targets with their
// dependencies, indented lines become the commands of the rule above them,
// assignment lines set macros and include lines read another makefile in
// place.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "makefile/macros.h"
#include "makefile/run_state.h"
#include "makefile/settings.h"
#include "platform/file_system.h"
#include "platform/shell_conventions.h"

namespace vanto {

class LineReader;

// Includes nest at most this deep.
constexpr int kMaxIncludeDepth = 64;

class Parser {
 public:
  // .SILENT and .IGNORE set their switches in settings as they are read;
  // the shell conventions say whether names may begin with a drive letter.
  Parser(RunState& state, Macros& macros, Settings& settings, FileSystem& files,
         const ShellConventions& shell)
      : state_(state), macros_(macros), settings_(settings), files_(files), shell_(shell) {}

  // Reads the named makefile; false when it cannot be opened, and then
  // *error (when given) says why.
  bool ParseMakefile(const std::string& path, int depth, int* error = nullptr);

  // Reads makefile text that is already in memory; name is the file it
  // came from, for warnings.
  void ParseText(std::string_view text, int depth, const std::string& name = "");

  // Reads the default rules from their open file. Commands that a makefile
  // later gives to one of their targets replace the default ones instead of
  // adding to them.
  void ParseDefaultRules(std::unique_ptr<InputFile> file, const std::string& name);

 private:
  struct PendingRule;
  // Reads an open makefile to its end; name as for ParseText.
  void ParseFile(std::unique_ptr<InputFile> file, int depth, const std::string& name);
  void ParseLines(LineReader* reader, int depth, const std::string& name);
  void SetPosixDefaults();
  void LinkTargets(PendingRule* rule);
  void AddTarget(PendingRule* rule, std::string_view name);
  void AddDependency(PendingRule* rule, std::string_view word);
  void ReadRuleLine(PendingRule* rule, std::string_view line);
  bool BeginsWithDrive(std::string_view word) const;
  bool ReadInclude(std::string_view trimmed, int depth);

  RunState& state_;
  Macros& macros_;
  Settings& settings_;
  FileSystem& files_;
  const ShellConventions& shell_;
  bool reading_default_rules_ = false;
};

}  // namespace vanto
