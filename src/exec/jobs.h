// Command lists that run side by side (-j). One pool per process: nested
// runs share its slots. A list takes a slot (and, beyond the first list, a
// token of a shared pool when there is one) and runs its commands one after
// another, each on a waiter thread of its own that collects what the
// command writes; everything a list prints is printed whole when it ends.
// Only the engine's thread starts commands and hears of their ends (the
// waiter threads only hand over), so the tables need no locks. See
// doc/design.md, "Parallel jobs".
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace vanto {

// What one list does, told by its runner: the pool only starts, waits and
// prints.
class JobList {
 public:
  virtual ~JobList() = default;
  // Starts the list's next command as a collected child; false when there
  // is none left (the list has ended, failed() tells how). Lines to print
  // before it go to *output.
  virtual bool StartNext(ChildProcess* child, std::string* output) = 0;
  // What follows the end of a command.
  enum class Next { kCommand, kDone, kFailed };
  // The running command has ended: decides what follows and adds its
  // report to *output.
  virtual Next Ended(const ChildProcess& child, const CollectedChild& result,
                     std::string* output) = 0;
  // The list has ended (failed: a failure that counts). Runs on the
  // engine's thread after the list's output was printed.
  virtual void Done(bool failed) = 0;
  // The run is being ended by an interrupt: removes what the list was
  // making if it is half made, and its response file; adds the report.
  virtual void Interrupted(std::string* output) = 0;
  // Whether a failure of this list ends the run once running lists end.
  virtual bool failed_ends_run() const = 0;
  // Whether the list failed before a command could start.
  virtual bool failed() const = 0;
};

class Jobs {
 public:
  explicit Jobs(Platform os) : os_(os) {}
  ~Jobs();
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;

  // -jN (0: as many as the processors), -l<load> (0: none), and the pool
  // of tokens shared with other makes (null: none).
  void Configure(int max_jobs, double max_load, JobServer* tokens);
  bool parallel() const { return max_jobs_ > 1 || tokens_ != nullptr; }

  // Starts a list once a slot is free, hearing of other lists' ends while it
  // waits.
  void Start(std::unique_ptr<JobList> list);
  // Waits until at least one command has ended (or wait_ms has passed,
  // when it is not negative) and handles what ended.
  void WaitOne(int wait_ms = -1);
  // Waits until every list has ended.
  void WaitAll();
  bool idle() const { return running_.empty(); }

 private:
  struct Running {
    std::unique_ptr<JobList> list;
    ChildProcess child;
    std::string output;     // printed when the list ends
    std::string errors;     // the same for standard error, when apart
    bool has_token = false;  // it holds a token of the shared pool
    std::thread waiter;
  };
  struct Ended {
    Running* job;
    CollectedChild result;
  };

  bool SlotFree();
  // Starts the job's next command; false when the list has ended.
  bool StartCommand(Running* job);
  void Handle(Ended ended);
  void Finish(Running* job, bool failed);
  [[noreturn]] void EndByInterrupt(int interrupt);

  Platform os_;
  int max_jobs_ = 1;
  double max_load_ = 0;
  JobServer* tokens_ = nullptr;
  bool stopping_ = false;  // a failure that ends the run: no list starts
  std::vector<std::unique_ptr<Running>> running_;
  std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::deque<Ended> ended_;  // handed over by the waiter threads
};

}  // namespace vanto
