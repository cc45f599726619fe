// The process environment and the current directory: variables read and
// written by name, the directory commands run in, and the search of a file
// along PATH.
#pragma once

#include <optional>
#include <string>

namespace vanto {

class Environment {
 public:
  virtual ~Environment() = default;

  // A variable's value; empty values count as unset.
  virtual std::optional<std::string> GetEnv(const std::string& name) = 0;
  // Sets a variable; an empty value removes it. False when the environment cannot take it.
  virtual bool SetEnv(const std::string& name, const std::string& value) = 0;

  virtual std::string CurrentDir() = 0;
  // On failure returns false and sets *error to the system's error code,
  // which FileSystem::ErrorText turns into text.
  virtual bool ChangeDir(const std::string& path, int* error) = 0;

  // A file searched in the current directory, then along PATH; its full path.
  virtual std::optional<std::string> FindOnSearchPath(const std::string& name) = 0;
};

}  // namespace vanto
