// Job tokens shared between makes that run commands side by side. A make
// given -jN offers N-1 tokens to the commands it starts (its first job
// needs none); a make started under such a pool takes a token for each job
// beyond its first and gives it back when the job ends. The pool is the one
// other makes speak of in MAKEFLAGS: "--jobserver-auth=R,W" (a pipe whose
// two descriptors the children inherit), "--jobserver-auth=fifo:PATH" (a
// named pipe), and on Windows the name of a semaphore.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vanto {

// How a pool is offered to the commands: a pipe is what every make that
// speaks the protocol understands; a named pipe is what recent ones prefer.
// (On Windows both mean a named semaphore.)
enum class JobServerStyle { kPipe, kFifo };

class JobServer {
 public:
  virtual ~JobServer() = default;

  // Takes one token without waiting; false when none is free now.
  virtual bool TryAcquire() = 0;
  // Gives one token back.
  virtual void Release() = 0;
  // What the commands started must find in MAKEFLAGS to share the pool
  // ("--jobserver-auth=..."); empty for a pool this program only joined.
  virtual std::string MakeflagsWord() const = 0;
};

}  // namespace vanto
