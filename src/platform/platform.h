// The operating system as the make program sees it, in four parts: files
// and the clock, the environment and current directory, child processes,
// and the conventions of the command processor. Nothing outside
// src/platform calls the system directly; a function takes only the parts
// it uses, and tests hand it fakes.
#pragma once

#include <functional>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/shell_conventions.h"

namespace vanto {

struct Platform {
  FileSystem& files;
  Environment& env;
  Processes& processes;
  const ShellConventions& shell;
};

// The real operating system.
Platform SystemPlatform();

// Runs body on a thread with a stack large enough for very deep dependency
// chains and returns its result.
int RunWithLargeStack(const std::function<int()>& body);

}  // namespace vanto
