// Macros: named texts assigned by makefile lines and name=value words, taken
// from the environment the first time a name is mentioned, and expanded at
// each use. A macro that came from the environment writes its assignments
// back to it, so later commands see them.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "makefile/settings.h"
#include "makefile/tables.h"
#include "platform/environment.h"

namespace vanto {

// Runs a command through the command processor and returns its output.
using CommandOutputHook = std::function<std::string(const std::string& command)>;

// The macro operations over one run's table.
class Macros {
 public:
  Macros(NameTables& tables, Environment& env, const Settings& settings)
      : tables_(tables), env_(env), settings_(settings) {}

  // The macro of that name, created (from the environment) when absent.
  Macro* Enter(std::string_view name);

  // Performs an assignment; false when the text holds no '='. The forms:
  // "name = value"; "name += value" (appended without a blank); "name ?=
  // value" (only when the macro has no value and the command line gives
  // it none); "name := value" and "name ::= value" (the value expanded
  // now, and not again when used); "name != command" (the command's output
  // with its line ends turned into blanks, not expanded again).
  bool Assign(std::string_view text);

  // The name=value words of the command line, which are assigned after the
  // makefiles have been read: "?=" leaves their names to them.
  void NoteCommandLine(const std::vector<std::string>& words);
  // What runs the commands of "!=".
  void SetCommandOutput(CommandOutputHook hook) { command_output_ = std::move(hook); }

  // Gives a macro a value; under -e a macro from the environment keeps its
  // own. A simple value is not expanded again when used.
  void Set(std::string_view name, std::string_view value);
  void Set(Macro* macro, std::string_view value, bool simple = false);

  // Puts the text right behind the macro's value, in place. The environment
  // variable of a macro from the environment is brought up to date later, by
  // ExportPending, so that a long list of appends stays linear in time and
  // memory.
  void Append(Macro* macro, std::string_view text);

  // Writes the values appended since their last export to the environment.
  // Runs before anything may look at the environment: the start of a command
  // list, the reading of a new name, any other export.
  void ExportPending();

  // The text with every $(name), ${name} and $c replaced by the macro's
  // expanded value. "$$" gives '$' while no macro named '$' has a value, and
  // $(name:from=to) rewrites the words of name's value (substitution.h)
  // while no macro has that whole name.
  std::string Expand(std::string_view text);

 private:
  void ExpandInto(std::string_view text, std::string* out);
  // Appends the macro's value, expanded.
  void ExpandValueInto(Macro* macro, std::string* out);
  void Export(const Macro* macro);

  NameTables& tables_;
  Environment& env_;
  const Settings& settings_;
  // Macros from the environment whose variable lags behind their value.
  std::vector<Macro*> pending_exports_;
  // The values the command line gives, by name.
  std::unordered_map<std::string, std::string> command_line_;
  CommandOutputHook command_output_;
};

}  // namespace vanto
