#include "engine/stamp_read_ahead.h"

#include <algorithm>
#include <system_error>

namespace vanto {

StampReaders::~StampReaders() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void StampReaders::Queue(const std::string* path, StampReading* out) {
  pending_.push_back(Job{path, out});
  if (helpers_ == 0 || no_threads_) return;
  if (pending_.size() >= (threads_.empty() ? kStartAt : kBunch)) HandOver();
}

void StampReaders::Wait() {
  if (!threads_.empty()) HandOver();
  // Without helpers, or before they were worth starting, the caller reads.
  for (const Job& job : pending_) Read(job);
  pending_.clear();
  if (threads_.empty()) return;
  for (;;) {
    Job job{};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (back_ <= next_) break;
      job = queue_[--back_];
    }
    Read(job);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return in_hand_ == 0; });
  queue_.clear();
  next_ = 0;
  back_ = 0;
}

void StampReaders::HandOver() {
  if (threads_.empty()) {
    StartHelpers();
    // Without a helper the stamps are read in Wait.
    if (threads_.empty()) return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // What the helpers took goes once it is half the queue: the queue stays
    // short while they keep up, at no more than one move of each job.
    if (next_ * 2 >= queue_.size()) {
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(next_));
      back_ -= next_;
      next_ = 0;
    }
    queue_.insert(queue_.end(), pending_.begin(), pending_.end());
    back_ = queue_.size();
  }
  pending_.clear();
  work_.notify_all();
}

void StampReaders::StartHelpers() {
  for (unsigned i = 0; i < helpers_; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      if (threads_.empty()) no_threads_ = true;
      return;
    }
  }
}

void StampReaders::Work() {
  files_.EnterHelperThread();
  std::vector<Job> taken;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || next_ < back_; });
    if (next_ >= back_) return;  // stopping, and nothing is left
    const size_t end = std::min(next_ + kTake, back_);
    taken.assign(queue_.begin() + static_cast<std::ptrdiff_t>(next_),
                 queue_.begin() + static_cast<std::ptrdiff_t>(end));
    in_hand_ += taken.size();
    next_ = end;
    lock.unlock();
    for (const Job& job : taken) Read(job);
    lock.lock();
    in_hand_ -= taken.size();
    if (in_hand_ == 0 && next_ >= back_) done_.notify_one();
  }
}

}  // namespace vanto
