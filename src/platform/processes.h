// Child processes: finding the program a command names, starting it,
// waiting for its end, and sleeping between tasks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/jobserver.h"

namespace vanto {

// A started child process.
struct ChildProcess {
  std::int64_t handle = -1;  // process id or handle value
  std::int64_t waiter = -1;  // what the system lets us wait on, if anything
  bool killed = false;       // it ended by a signal (a crash, a kill), not by exiting
  // The reading ends of the pipes a collected child writes to (-1: none).
  std::int64_t output_pipe = -1;
  std::int64_t error_pipe = -1;
};

// What a collected child wrote, and how it ended.
struct CollectedChild {
  std::string output;  // its standard output (and error, when they go together)
  std::string errors;  // its standard error, when it goes apart
  std::int64_t exit_code = 0;
  bool failed = false;  // its end could not be learnt (error set)
  int error = 0;
};

enum class ChildState { kRunning, kEnded, kFailed };

class Processes {
 public:
  virtual ~Processes() = default;

  // The full path of the program to start for a name, given the working
  // directory of the command; nothing when there is none. *result, when
  // asked for, is the value the system's lookup returned (where it returns
  // none, 42 for a program found and 2 for none).
  virtual std::optional<std::string> FindProgram(const std::string& name, const std::string& dir,
                                                 int* result = nullptr) = 0;

  // argv[0] is the program's full path; command_line is the same command as
  // one line, for systems that start processes from a line. On failure
  // returns false and sets *error to the system's error code.
  virtual bool StartProcess(const std::vector<std::string>& argv, const std::string& command_line,
                            const std::string& dir, ChildProcess* child, int* error) = 0;
  // Runs a command to its end, as StartProcess starts it, with its standard
  // output collected in *output (standard input and error are the
  // program's own). False when it cannot be started (*error set);
  // otherwise *exit_code is its exit code.
  virtual bool RunForOutput(const std::vector<std::string>& argv, const std::string& command_line,
                            const std::string& dir, std::string* output, std::int64_t* exit_code,
                            int* error) = 0;
  // Waits at most wait_ms for the child to end. kEnded sets *exit_code.
  virtual ChildState WaitProcess(ChildProcess* child, int wait_ms, std::int64_t* exit_code,
                                 int* error) = 0;

  virtual void SleepMs(int ms) = 0;

  // Commands that run side by side. A collected child is started like
  // StartProcess but writes its standard output, and its standard error,
  // into pipes: into one when this program's own two streams are the same
  // file or terminal (so that their order is kept), else into two. While
  // collected children run, interrupts are held as for a child of
  // StartProcess. (The defaults serve systems that cannot collect: the
  // child writes where this program writes.)
  virtual bool ErrorsGoWithOutput() { return true; }
  virtual bool StartCollected(const std::vector<std::string>& argv,
                              const std::string& command_line, const std::string& dir,
                              ChildProcess* child, int* error) {
    return StartProcess(argv, command_line, dir, child, error);
  }
  // Reads what a collected child writes until it closes its pipes, then
  // waits for its end. Blocks: it is made to run on a thread of its own,
  // one per child.
  virtual CollectedChild FinishCollected(ChildProcess* child) {
    CollectedChild done;
    ChildState state = ChildState::kRunning;
    while (state == ChildState::kRunning) {
      state = WaitProcess(child, 1000, &done.exit_code, &done.error);
    }
    done.failed = state == ChildState::kFailed;
    return done;
  }
  // Asks a running collected child, and what it started, to end.
  virtual void EndCollected(ChildProcess* /*child*/) {}
  // The processors this process may use, and the load average of the last
  // minute (negative when the system does not tell).
  virtual int ProcessorCount() { return 1; }
  virtual double LoadAverage() { return -1; }

  // Joins the pool of job tokens that another make names in MAKEFLAGS: the
  // value of its "--jobserver-auth=" (or "--jobserver-fds=") word. Null
  // when there is none to join or it cannot be opened.
  virtual std::unique_ptr<JobServer> JoinJobServer(std::string_view /*auth*/) { return nullptr; }
  // Creates a pool of `tokens` tokens that the commands started from now on
  // share. Null when the system cannot make one (*error set).
  virtual std::unique_ptr<JobServer> CreateJobServer(int /*tokens*/, JobServerStyle /*style*/,
                                                     int* /*error*/) {
    return nullptr;
  }

  // Interrupts (Ctrl+C, a hang-up, a request to end): one that comes while
  // a child runs, or while a clean-up is registered, is held until the
  // caller looks for it, so that the caller can clean up; at any other
  // moment it ends the program at once. The interrupt held, 0 when none.
  virtual int HeldInterrupt() { return 0; }
  // Ends the program the way the held interrupt would have ended it, after
  // the registered clean-ups.
  [[noreturn]] virtual void EndByInterrupt(int interrupt) = 0;

  // What an interrupt must not cut short without a clean-up (a list of
  // commands whose target may be half made). Clean-ups nest; EndByInterrupt
  // runs them, the latest first.
  void PushInterruptCleanup(std::function<void()> cleanup) {
    cleanups_.push_back(std::move(cleanup));
    HoldInterrupts(true);
  }
  void PopInterruptCleanup() {
    cleanups_.pop_back();
    if (cleanups_.empty()) HoldInterrupts(false);
  }

 protected:
  // Whether interrupts are held at every moment, not only while a child runs.
  virtual void HoldInterrupts(bool /*hold*/) {}
  // Runs the registered clean-ups, the latest first, and forgets them.
  void RunInterruptCleanups() {
    while (!cleanups_.empty()) {
      const std::function<void()> cleanup = std::move(cleanups_.back());
      cleanups_.pop_back();
      cleanup();
    }
  }

 private:
  std::vector<std::function<void()>> cleanups_;
};

// Keeps a clean-up registered for as long as it lives.
class ScopedInterruptCleanup {
 public:
  ScopedInterruptCleanup(Processes& processes, std::function<void()> cleanup)
      : processes_(processes) {
    processes_.PushInterruptCleanup(std::move(cleanup));
  }
  ~ScopedInterruptCleanup() { processes_.PopInterruptCleanup(); }
  ScopedInterruptCleanup(const ScopedInterruptCleanup&) = delete;
  ScopedInterruptCleanup& operator=(const ScopedInterruptCleanup&) = delete;

 private:
  Processes& processes_;
};

}  // namespace vanto
