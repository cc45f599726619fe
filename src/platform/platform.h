// The operating system as the make program sees it, in four parts: files
// and the clock, the environment and current directory, child processes,
// and the conventions of the command processor. Nothing outside
// src/platform calls the system directly; a function takes only the parts
// it uses, and tests hand it fakes.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The stack of the thread that runs the engine, as far as it is known.
struct StackBounds {
  std::uintptr_t low = 0;  // its lowest usable address; 0 when not known

  // The bytes left below the caller's frame; SIZE_MAX when not known. The
  // frame's own address, not a local's: a sanitizer may keep locals apart.
  size_t Left() const {
    const auto at = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    if (low == 0) return SIZE_MAX;
    return at > low ? at - low : 0;
  }
};

// Runs body on a thread with a stack large enough for very deep dependency
// chains, tells it the bounds of that stack and returns its result. Under a
// limit on memory the stack, and the heap's reserve, take a share of what
// the limit leaves instead.
int RunWithLargeStack(const std::function<int(StackBounds)>& body);

}  // namespace vanto
