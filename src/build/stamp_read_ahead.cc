#include "build/stamp_read_ahead.h"

#include <algorithm>
#include <system_error>

namespace vanto {

BackgroundStampReader::~BackgroundStampReader() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
    back_ = next_;  // what is left stays unread
  }
  wake_.notify_one();
  thread_.join();
}

void BackgroundStampReader::Add(const std::string* path) {
  pending_.push_back(path);
  if (no_thread_) return;
  if (pending_.size() >= (thread_.joinable() ? kBunch : kStartAt)) HandOver();
}

void BackgroundStampReader::Finish(const std::function<void(size_t, const FileStamp&)>& found) {
  if (!thread_.joinable()) {
    // Too few names to start the worker for, or no worker to be had.
    for (size_t i = 0; i < pending_.size(); ++i) found(i, files_.StatFile(*pending_[i]));
    pending_.clear();
    return;
  }
  HandOver();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
  std::vector<FileStamp> tail;  // read here, from the back
  for (;;) {
    const std::string* path = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (back_ <= next_) break;
      path = queue_[--back_];
    }
    tail.push_back(files_.StatFile(*path));
  }
  thread_.join();
  for (size_t i = 0; i < stamps_.size(); ++i) found(i, stamps_[i]);
  for (size_t j = 0; j < tail.size(); ++j) found(stamps_.size() + j, tail[tail.size() - 1 - j]);
  stamps_.clear();
}

void BackgroundStampReader::HandOver() {
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      // Without a worker the stamps are read when the makefiles end.
      no_thread_ = true;
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.insert(queue_.end(), pending_.begin(), pending_.end());
    back_ = queue_.size();
  }
  pending_.clear();
  wake_.notify_one();
}

void BackgroundStampReader::Work() {
  for (;;) {
    const std::string* path = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return finishing_ || next_ < back_; });
      if (next_ >= back_) return;  // finishing, and nothing is left
      path = queue_[next_++];
    }
    stamps_.push_back(files_.StatFile(*path));
  }
}

void StatSideBySide(FileSystem& files, unsigned readers,
                    const std::vector<const std::string*>& paths, FileStamp* stamps) {
  // Looking up a name costs mostly time in the kernel, so a large batch is
  // split among the processors, up to four of them.
  constexpr size_t kPerThread = 512;
  const size_t workers = std::min<size_t>(std::min(readers, 4u), paths.size() / kPerThread);
  auto stat_part = [&](size_t part, size_t step) {
    for (size_t i = part; i < paths.size(); i += step) stamps[i] = files.StatFile(*paths[i]);
  };
  if (workers < 2) {
    stat_part(0, 1);
    return;
  }
  std::vector<std::thread> threads;
  size_t started = 1;
  for (; started < workers; ++started) {
    try {
      threads.emplace_back(stat_part, started, workers);
    } catch (const std::system_error&) {
      break;
    }
  }
  // The parts no thread took are read here.
  stat_part(0, workers);
  for (size_t part = started; part < workers; ++part) stat_part(part, workers);
  for (std::thread& t : threads) t.join();
}

}  // namespace vanto
