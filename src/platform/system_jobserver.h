// The pools of job tokens of the system this program runs on, as the
// system's Processes make them: one file for POSIX systems (a pipe or a
// named pipe), one for Windows (a named semaphore).
#pragma once

#include <memory>
#include <string_view>

#include "platform/jobserver.h"

namespace vanto {

// The pool that `auth`, the value of another make's "--jobserver-auth="
// word, names; null when it names none this process can use.
std::unique_ptr<JobServer> JoinSystemJobServer(std::string_view auth);

// A new pool of `tokens` tokens that the commands started from now on can
// join; null with *error set when the system cannot make one.
std::unique_ptr<JobServer> CreateSystemJobServer(int tokens, JobServerStyle style, int* error);

}  // namespace vanto
