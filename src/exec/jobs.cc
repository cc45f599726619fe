/*
 * Runs command lists side by side while all bookkeeping stays on the engine's thread. Start waits
 * for a free slot and StartCommand launches a command with a waiter thread, which queues the
 * result in ended_ under mutex_ and signals. WaitOne takes that queue and gives each entry to
 * Handle, which starts the list's next command or calls Finish to print, free the slot and report.
 * Ends are handled only inside WaitOne, so a list moves on to its next command only while the
 * engine is in there.
 */
#include "exec/jobs.h"

#include <chrono>
#include <climits>
#include <cstdio>

#include "makefile/diag.h"

namespace vanto {

namespace {

// How often a wait looks for an interrupt, a token or a lower load.
constexpr int kLookAgainMs = 50;

void Print(const std::string& text, std::FILE* stream) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

Jobs::~Jobs() {
  // Only a run that ends abruptly leaves commands behind; they are not
  // waited for then.
  for (auto& job : running_) {
    if (job->waiter.joinable()) job->waiter.detach();
  }
}

// An explicit count still holds under a token pool: 4 with tokens allows four lists at once, and
// each list beyond the first also needs a token.
void Jobs::Configure(int max_jobs, double max_load, JobServer* tokens) {
  max_jobs_ = max_jobs > 0 ? max_jobs : os_.processes.ProcessorCount();
  // Under another make's pool its tokens are the limit.
  if (tokens != nullptr && max_jobs <= 0) max_jobs_ = INT_MAX;
  max_load_ = max_load;
  tokens_ = tokens;
}

// TryAcquire comes last because its success takes a token: a load check that failed after it would
// leave the token held by no job. A true result must therefore be used for a list at once.
bool Jobs::SlotFree() {
  // The first list needs no token: every make has one of its own.
  if (running_.empty()) return true;
  if (running_.size() >= static_cast<size_t>(max_jobs_)) return false;
  if (max_load_ > 0) {
    const double load = os_.processes.LoadAverage();
    if (load >= max_load_) return false;
  }
  return tokens_ == nullptr || tokens_->TryAcquire();
}

void Jobs::Start(std::unique_ptr<JobList> list) {
  // A token or a lower load can turn up without a command ending here, so the wait must return now
  // and then to ask again. Otherwise only an ended command frees a slot.
  const bool look_again = tokens_ != nullptr || max_load_ > 0;
  while (stopping_ || !SlotFree()) WaitOne(look_again ? kLookAgainMs : -1);
  auto job = std::make_unique<Running>();
  // Worked out before push_back, while running_ still looks as it did to SlotFree; afterwards the
  // first list would claim a token it never took.
  job->has_token = tokens_ != nullptr && !running_.empty();
  job->list = std::move(list);
  Running* started = job.get();
  running_.push_back(std::move(job));
  if (!StartCommand(started)) Finish(started, started->list->failed());
}

bool Jobs::StartCommand(Running* job) {
  job->child = ChildProcess{};
  if (!job->list->StartNext(&job->child, &job->output)) return false;
  // The captured job pointer survives growth of running_, since the vector holds unique_ptrs and
  // only those move.
  job->waiter = std::thread([this, job] {
    CollectedChild result = os_.processes.FinishCollected(&job->child);
    const std::lock_guard<std::mutex> lock(mutex_);
    ended_.push_back(Ended{job, std::move(result)});
    ended_cv_.notify_one();
  });
  return true;
}

void Jobs::WaitOne(int wait_ms) {
  if (running_.empty()) {
    if (stopping_) EndProcess(1);
    return;
  }
  std::deque<Ended> ended;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    int waited = 0;
    while (ended_.empty()) {
      if (const int interrupt = os_.processes.HeldInterrupt(); interrupt != 0) {
        // EndByInterrupt joins the waiters, which need this mutex to queue their results; holding
        // it here would deadlock.
        lock.unlock();
        EndByInterrupt(interrupt);
      }
      // Time is counted in whole steps: a wait_ms of 120 gives up when waited reaches 150, after
      // three waits, and 0 looks once.
      if (wait_ms >= 0 && waited >= wait_ms) return;
      ended_cv_.wait_for(lock, std::chrono::milliseconds(kLookAgainMs));
      waited += kLookAgainMs;
    }
    // Emptying the queue in one swap lets Handle run without the mutex, so waiters can go on
    // queueing.
    ended.swap(ended_);
  }
  for (Ended& e : ended) Handle(std::move(e));
  if (stopping_ && running_.empty()) EndProcess(1);
}

void Jobs::WaitAll() {
  while (!running_.empty()) WaitOne();
}

void Jobs::Handle(Ended ended) {
  Running* job = ended.job;
  // Must precede StartCommand, because assigning a new thread to a joinable one calls
  // std::terminate.
  job->waiter.join();
  job->output += ended.result.output;
  job->errors += ended.result.errors;
  switch (job->list->Ended(job->child, ended.result, &job->output)) {
    case JobList::Next::kCommand:
      if (!StartCommand(job)) Finish(job, job->list->failed());
      return;
    case JobList::Next::kDone: Finish(job, false); return;
    case JobList::Next::kFailed: Finish(job, true); return;
  }
}

void Jobs::Finish(Running* job, bool failed) {
  // The list's lines stand together, its errors in their place.
  Print(job->errors, stderr);
  Print(job->output, stdout);
  if (job->has_token) tokens_->Release();
  // Erasing the entry destroys *job, so the list is moved out first; Done then runs with the slot
  // and token already given back.
  std::unique_ptr<JobList> list = std::move(job->list);
  for (auto it = running_.begin(); it != running_.end(); ++it) {
    if (it->get() == job) {
      running_.erase(it);
      break;
    }
  }
  if (failed && list->failed_ends_run()) stopping_ = true;
  list->Done(failed);
}

void Jobs::EndByInterrupt(int interrupt) {
  // Every running command is stopped and waited for before anything it was
  // making is judged.
  for (auto& job : running_) os_.processes.EndCollected(&job->child);
  for (auto& job : running_) {
    if (job->waiter.joinable()) job->waiter.join();
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // These results bypass Handle: their text is kept, but no further command of the list starts.
    for (Ended& e : ended_) {
      e.job->output += e.result.output;
      e.job->errors += e.result.errors;
    }
    ended_.clear();
  }
  for (auto& job : running_) {
    job->list->Interrupted(&job->output);
    Print(job->errors, stderr);
    Print(job->output, stdout);
    if (job->has_token) tokens_->Release();
  }
  os_.processes.EndByInterrupt(interrupt);
  EndProcess(1);  // (not reached)
}

}  // namespace vanto
